#include "marklist/report_reader.h"

#include <array>
#include <limits>
#include <utility>

#include "marklist/title_encoding.h"

namespace marklist {
namespace {

constexpr std::string_view kPageCountKey = "NumberOfPages:";
constexpr std::string_view kTitleKey = "BookmarkTitle:";
constexpr std::string_view kPageNumberKey = "BookmarkPageNumber:";

// Calls `visit` with each line of `text`, without its LF and a CR before it. A last line without
// a line end counts too.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!visit(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of the character reference "&#digits;" at the start of `text` and its length, or a
// length of 0 when `text` does not start with one. Numbers beyond 32 bits keep their low 32 bits,
// of which only the low 16 count.
std::pair<std::int32_t, std::size_t> CharacterReferenceAt(std::string_view text) {
  if (text.size() < 4 || text[0] != '&' || text[1] != '#' || !IsDigit(text[2])) return {0, 0};
  std::uint32_t value = 0;
  std::size_t i = 2;
  while (i < text.size() && IsDigit(text[i])) value = value * 10 + (text[i++] - '0');
  if (i == text.size() || text[i] != ';') return {0, 0};
  return {static_cast<std::int32_t>(value), i + 1};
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

std::int32_t PageCountOf(std::string_view report) {
  std::int32_t count = 0;
  ForEachLine(report, [&](std::string_view line) {
    if (!line.starts_with(kPageCountKey)) return true;
    count = ReadNumber(line.substr(kPageCountKey.size()));
    return false;
  });
  return count;
}

std::vector<Bookmark> BookmarksOf(std::string_view report) {
  std::vector<Bookmark> bookmarks;
  std::string title;
  ForEachLine(report, [&](std::string_view line) {
    if (line.starts_with(kTitleKey)) {
      const std::string_view rest = line.substr(kTitleKey.size());
      title = DecodeTitle(rest.empty() ? rest : rest.substr(1));
    } else if (line.starts_with(kPageNumberKey)) {
      bookmarks.push_back({title, ReadNumber(line.substr(kPageNumberKey.size()))});
    }
    return true;
  });
  return bookmarks;
}

std::string DecodeTitle(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {{
      {"&amp;", '&'},
      {"&lt;", '<'},
      {"&gt;", '>'},
      {"&quot;", '"'},
      {"&apos;", '\''},
  }};
  std::string title;
  title.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\0') break;
    if (c != '&') {
      title.push_back(c);
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    if (const auto [number, length] = CharacterReferenceAt(rest); length != 0) {
      if (!EncodeTitle(std::span(&number, 1), title)) break;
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
    title.push_back(decoded);
    i += length;
  }
  return title;
}

int StoreBookmarks(const std::vector<Bookmark>& bookmarks, ListedFile& file) {
  int stored = 0;
  for (const Bookmark& b : bookmarks) {
    if (b.page < 1 || b.page > file.pages) continue;
    file.titles[b.page] = b.title;
    ++stored;
  }
  return stored;
}

}  // namespace marklist
