#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Reading the page count and the bookmarks out of a pdftk dump_data report. The report holds a
// line "NumberOfPages: N" and, for each bookmark, a line "BookmarkTitle: TEXT" followed later by a
// line "BookmarkPageNumber: P". pdftk writes ASCII as itself (with & < > " ' as &amp; &lt; &gt;
// &quot; &apos;) and every other character as "&#N;" with its decimal number.
namespace marklist {

// The name pdftk writes its report under, in the working folder.
inline constexpr char kReportName[] = "_report.txt";

struct Bookmark {
  std::string title;  // plain characters as bytes, referenced characters in Shift_JIS
  std::int32_t page = 0;

  bool operator==(const Bookmark&) const = default;
};

// The pages of one listed file and the titles of the bookmarks that point to them.
struct ListedFile {
  std::string path;
  std::int32_t pages = 0;
  std::map<std::int32_t, std::string> titles;  // by page number, 1 to `pages`
};

// Reads a decimal number as atoi does (leading white space, an optional sign, then digits up to
// the first other character; 0 without digits), held to the range of int32_t.
std::int32_t ReadNumber(std::string_view text);

// The number after "NumberOfPages:" on the first line that begins with that key; 0 when no line
// does. A key counts only at the start of its line, so metadata values that hold it change nothing.
std::int32_t PageCountOf(std::string_view report);

// Every "BookmarkPageNumber:" line in report order, with the title of the last "BookmarkTitle:"
// line before it (empty when there is none; a title serves every page number line until the next).
std::vector<Bookmark> BookmarksOf(std::string_view report);

// The title that a title line's text stands for. The text starts one character after the key's
// colon (that character, normally a blank, is skipped). The five named references and "&#N;"
// are decoded in one pass from left to right; every other byte is copied. A NUL, plain or
// referenced, ends the title.
std::string DecodeTitle(std::string_view text);

// Keeps the bookmarks that point to a page of `file` (1 to file.pages); when several point to one
// page, the last one gives its title. Returns how many were kept.
int StoreBookmarks(const std::vector<Bookmark>& bookmarks, ListedFile& file);

}  // namespace marklist
