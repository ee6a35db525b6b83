#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// What becomes of one PDF file's page count and bookmarks, whichever way they were read: the
// choice of the bookmark that names each page, the title bytes and the lines of the list.
namespace marklist {

// A byte that a reader could not decode as a character is kept in a title as this value plus the
// byte, and goes to the list as that byte. A pdftk report holds none: pdftk writes every character
// that is not ASCII as "&#N;".
inline constexpr char32_t kUndecodedByte = 0x110000;

// One bookmark as a reader found it.
struct OutlineItem {
  // Its characters by their numbers, line breaks (LF), TABs and CRs included as they came.
  std::u32string title;
  std::int32_t level = 1;  // 1 for a bookmark at the top of the outline
  // The page it points to, counting from 1; a bookmark without a page (a link) has 0.
  std::int64_t page = 0;

  bool operator==(const OutlineItem&) const = default;
};

// What a reader learned of one PDF file.
struct FileOutline {
  std::int64_t pages = 0;              // below 1: the file adds no lines
  std::vector<OutlineItem> bookmarks;  // in outline order, depth first, as pdftk lists them

  bool operator==(const FileOutline&) const = default;
};

// The pages of one listed file and the list titles of the bookmarks that point to them.
struct ListedFile {
  std::string path;
  std::int64_t pages = 0;
  std::map<std::int64_t, std::string> titles;  // by page number, 1 to `pages`
};

// The bytes that a title gets in the list: ASCII as itself, other characters through EncodeTitle
// (Shift_JIS), undecoded bytes as themselves; a character 0 ends the title. Every TAB, CR and LF
// becomes a blank, so that a title never splits its line or adds a column.
std::string ListTitle(std::u32string_view title);

// Keeps the bookmarks that point to a page of `file` (1 to file.pages); when several point to one
// page, the last one gives its title. Returns how many were kept.
std::int64_t StoreBookmarks(const std::vector<OutlineItem>& bookmarks, ListedFile& file);

// The listed file at `path` with what a reader found in it.
ListedFile ListFile(std::string path, const FileOutline& outline);

// Writes one line "title<TAB>page<TAB>path" for every page of `file`, the page number right-aligned
// in four columns. False when a write failed.
bool WriteListLines(std::FILE* out, const ListedFile& file);

}  // namespace marklist
