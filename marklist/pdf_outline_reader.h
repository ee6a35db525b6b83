#pragma once

#include <string>
#include <string_view>

#include "marklist/page_list.h"

// Reading a PDF file's page count and bookmarks in process (with libqpdf) the way pdftk's
// dump_data reports them, so that both ways give the same list:
// - the page count is the number of leaves of the page tree, walked from the catalog's /Pages,
//   where a kid that is not an indirect object ends its /Kids array, a kid that is no dictionary
//   is passed over and a node met again below itself makes the file unreadable;
// - the bookmarks come depth first in outline order (/First, then /Next), each with its level (1
//   at the top), its title and its page;
// - a bookmark's page comes from its /Dest, or when it has none from the /D of a /GoTo action in
//   /A; a name (from the catalog's /Dests) or a string (from the /Dests name tree) stands for the
//   destination it names. The page is that of the destination's first element, counted by going
//   up its /Parent chain and adding the pages of the kids before it (a /Page kid counts one, a
//   /Pages kid its /Count), with pdftk's quirks kept; 0 when there is no destination in this file;
// - a title is a text string (UTF-16BE after the FE FF mark, PDFDocEncoding otherwise) without
//   the characters that XML 1.0 does not allow; a title that is no string reads "null".
// Memory and time stay bounded by the file's size: an outline, page tree or name tree that loops
// makes the file unreadable, and so does one that repeats its parts more often than the file
// has bytes.
namespace marklist {

// Reads the file at `path` into `outline`. False, with a short reason in `error`, when the file
// cannot be read: not a PDF, damaged beyond repair, encrypted (pdftk opens no encrypted file
// without its owner password), or with a page tree or outline that loops.
bool ReadPdfOutline(const std::string& path, FileOutline& outline, std::string& error);

// The same for a file held in memory; `description` names it in qpdf's messages.
bool ReadPdfOutlineFromMemory(const std::string& description, std::string_view bytes,
                              FileOutline& outline, std::string& error);

// The characters of a PDF text string as pdftk gives them.
std::u32string TitleText(std::string_view bytes);

}  // namespace marklist
