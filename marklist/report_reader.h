#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "marklist/page_list.h"

// Reading the page count and the bookmarks out of a pdftk dump_data report. pdftk writes, in
// order: "InfoBegin" records of the document's metadata, "PdfID0:", "PdfID1:", "NumberOfPages: N",
// one record per bookmark ("BookmarkBegin", "BookmarkTitle: TEXT", "BookmarkLevel: L",
// "BookmarkPageNumber: P"), one "PageMediaBegin" record per page, then the page labels. It writes
// ASCII as itself (with & < > " ' as &amp; &lt; &gt; &quot; &apos;) and every other character as
// "&#N;", but copies line breaks, CRs and TABs of metadata values and titles as they are, so a
// value can hold lines that look like fields. The reader goes by that order so that they count
// for nothing.
namespace marklist {

// The name pdftk writes its report under, in the working folder.
inline constexpr char kReportName[] = "_report.txt";

// Reads a decimal number as atoi does (leading white space, an optional sign, then digits up to
// the first other character; 0 without digits), held to the range of int32_t.
std::int32_t ReadNumber(std::string_view text);

// The page count and the bookmarks of a report.
// - The page count is that of the last "NumberOfPages:" line outside bookmark records that comes
//   before the page records, held to the number of "PageMediaBegin" lines (pdftk writes one per
//   page), so that text in a value adds no more pages than it adds bytes. Page records hold
//   numbers alone: a "NumberOfPages:" line among them, before any page label, shows that they
//   were text of a metadata value, and reading starts again from it.
// - Bookmark records before the page count line are text of metadata values and are dropped.
// - A title runs from its "BookmarkTitle:" line up to the record's "BookmarkLevel:" line: the one
//   followed by a "BookmarkPageNumber:" line and then by the next record, the page records, the
//   end of the report or a line that begins a metadata record. The lines between are lines of
//   the title, joined by LF.
// - A key counts only at the start of its line; a CR at the end of a key's line is ignored, while
//   the lines of a title keep every byte but their LF.
FileOutline ParseReport(std::string_view report);

// The characters of a title line's text, which starts one character after the key's colon (that
// character, normally a blank, is skipped before the call). The five named references and "&#N;"
// are decoded in one pass from left to right; other ASCII bytes stay themselves and other bytes
// become kUndecodedByte + byte. A number above the Unicode range keeps its low 16 bits (the title
// encoding looks at no more).
std::u32string DecodeTitle(std::string_view text);

}  // namespace marklist
