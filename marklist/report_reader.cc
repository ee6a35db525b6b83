#include "marklist/report_reader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace marklist {
namespace {

constexpr std::string_view kPageCountKey = "NumberOfPages:";
constexpr std::string_view kTitleKey = "BookmarkTitle:";
constexpr std::string_view kLevelKey = "BookmarkLevel:";
constexpr std::string_view kPageNumberKey = "BookmarkPageNumber:";
constexpr std::string_view kBookmarkBegin = "BookmarkBegin";
constexpr std::string_view kPageMediaBegin = "PageMediaBegin";
constexpr std::string_view kPageLabelBegin = "PageLabelBegin";

// The line of `text` that starts at `pos`, without its LF; `next` gets the start of the line after
// it (the text's size after the last line).
std::string_view LineAt(std::string_view text, std::size_t pos, std::size_t& next) {
  const std::size_t end = text.find('\n', pos);
  next = end == std::string_view::npos ? text.size() : end + 1;
  return text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

// A line as a key line: without a CR at its end.
std::string_view KeyOf(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Whether pdftk can write `key_line` right after a whole bookmark record: the next record, the
// page records, the page labels, or (when the record was text of a metadata value) a line that
// begins the next metadata record or the lines after them.
bool CanFollowRecord(std::string_view key_line) {
  return key_line == kBookmarkBegin || key_line == kPageMediaBegin || key_line == kPageLabelBegin ||
         key_line == "InfoBegin" || key_line.starts_with("PdfID0:") ||
         key_line.starts_with("PdfID1:") || key_line.starts_with(kPageCountKey);
}

// Reads the bookmark record whose "BookmarkBegin" line ends at `pos` and appends it to
// `bookmarks`. Returns where reading goes on: after the record, or at `pos` when no title line
// follows. A record that the report ends inside adds nothing.
std::size_t ReadBookmark(std::string_view report, std::size_t pos,
                         std::vector<OutlineItem>& bookmarks) {
  std::size_t next = 0;
  std::string_view line = LineAt(report, pos, next);
  if (pos >= report.size() || !line.starts_with(kTitleKey)) return pos;
  const std::string_view first = line.substr(kTitleKey.size());
  std::string text(first.empty() ? first : first.substr(1));
  for (pos = next; pos < report.size(); pos = next) {
    line = LineAt(report, pos, next);
    if (KeyOf(line).starts_with(kLevelKey) && next < report.size()) {
      std::size_t after = 0;
      const std::string_view page_line = KeyOf(LineAt(report, next, after));
      std::size_t unused = 0;
      if (page_line.starts_with(kPageNumberKey) &&
          (after >= report.size() || CanFollowRecord(KeyOf(LineAt(report, after, unused))))) {
        bookmarks.push_back({.title = DecodeTitle(text),
                             .level = ReadNumber(KeyOf(line).substr(kLevelKey.size())),
                             .page = ReadNumber(page_line.substr(kPageNumberKey.size()))});
        return after;
      }
    }
    text.push_back('\n');
    text.append(line);
  }
  return pos;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of the character reference "&#digits;" at the start of `text` and its length, or a
// length of 0 when `text` does not start with one. Numbers beyond 32 bits keep their low 32 bits.
std::pair<std::uint32_t, std::size_t> CharacterReferenceAt(std::string_view text) {
  if (text.size() < 4 || text[0] != '&' || text[1] != '#' || !IsDigit(text[2])) return {0, 0};
  std::uint32_t value = 0;
  std::size_t i = 2;
  while (i < text.size() && IsDigit(text[i])) value = value * 10 + (text[i++] - '0');
  if (i == text.size() || text[i] != ';') return {0, 0};
  return {value, i + 1};
}

}  // namespace

std::int32_t ReadNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kMax + 1) value = kMax + 1;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value > kMax ? kMax : value);
}

FileOutline ParseReport(std::string_view report) {
  FileOutline outline;
  std::int64_t count = 0;
  std::int64_t media_records = 0;
  bool in_pages = false;   // after the first "PageMediaBegin"
  bool in_labels = false;  // after the first "PageLabelBegin" among the page records
  std::size_t next = 0;
  for (std::size_t pos = 0; pos < report.size(); pos = next) {
    const std::string_view line = KeyOf(LineAt(report, pos, next));
    if (line == kPageMediaBegin) {
      in_pages = true;
      ++media_records;
    } else if (in_pages && !in_labels && line.starts_with(kPageCountKey)) {
      // Page records hold numbers alone, so what looked like them was text of a metadata value.
      in_pages = false;
      media_records = 0;
      count = ReadNumber(line.substr(kPageCountKey.size()));
      outline.bookmarks.clear();
    } else if (in_pages) {
      in_labels = in_labels || line == kPageLabelBegin;
    } else if (line.starts_with(kPageCountKey)) {
      count = ReadNumber(line.substr(kPageCountKey.size()));
      outline.bookmarks.clear();
    } else if (line == kBookmarkBegin) {
      next = ReadBookmark(report, next, outline.bookmarks);
    }
  }
  outline.pages = std::min(count, media_records);
  return outline;
}

std::u32string DecodeTitle(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {{
      {"&amp;", '&'},
      {"&lt;", '<'},
      {"&gt;", '>'},
      {"&quot;", '"'},
      {"&apos;", '\''},
  }};
  std::u32string title;
  title.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '&') {
      title.push_back(c < 0x80 ? char32_t{c} : kUndecodedByte + c);
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    if (const auto [number, length] = CharacterReferenceAt(rest); length != 0) {
      title.push_back(number < kUndecodedByte ? char32_t{number} : char32_t{number & 0xFFFF});
      i += length;
      continue;
    }
    std::size_t length = 1;
    char decoded = '&';
    for (const auto& [name, character] : kNamed) {
      if (rest.starts_with(name)) {
        length = name.size();
        decoded = character;
        break;
      }
    }
    title.push_back(static_cast<char32_t>(decoded));
    i += length;
  }
  return title;
}

}  // namespace marklist
