/*
 * Turns one file's page count and bookmarks into list lines. ListFile fills a ListedFile through
 * StoreBookmarks, which keeps one title per page, made into bytes by ListTitle. WriteListLines
 * then writes a line for every page.
 */
#include "marklist/page_list.h"

#include <cinttypes>
#include <utility>

#include "marklist/title_encoding.h"

namespace marklist {
namespace {

// Empty bytes write nothing and still count as success, so a page without a title starts its line
// with the TAB.
bool WriteBytes(std::FILE* out, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

}  // namespace

std::string ListTitle(std::u32string_view title) {
  std::string bytes;
  bytes.reserve(title.size());
  for (const char32_t c : title) {
    // A value from kUndecodedByte to kUndecodedByte + 0xFF goes out as its low byte:
    // kUndecodedByte + 0x82 gives byte 0x82.
    if (c >= kUndecodedByte && c < kUndecodedByte + 0x100) {
      bytes.push_back(static_cast<char>(c - kUndecodedByte));
      continue;
    }
    const std::int32_t number = static_cast<std::int32_t>(c);
    if (!EncodeTitle(std::span(&number, 1), bytes)) break;
  }
  // Shift_JIS never uses these bytes inside a character, so only plain ones are met here.
  for (char& b : bytes) {
    if (b == '\t' || b == '\r' || b == '\n') b = ' ';
  }
  return bytes;
}

std::int64_t StoreBookmarks(const std::vector<OutlineItem>& bookmarks, ListedFile& file) {
  std::int64_t stored = 0;
  for (const OutlineItem& b : bookmarks) {
    if (b.page < 1 || b.page > file.pages) continue;
    file.titles[b.page] = ListTitle(b.title);
    ++stored;
  }
  return stored;
}

ListedFile ListFile(std::string path, const FileOutline& outline) {
  ListedFile file{.path = std::move(path), .pages = outline.pages};
  StoreBookmarks(outline.bookmarks, file);
  return file;
}

bool WriteListLines(std::FILE* out, const ListedFile& file) {
  bool ok = true;
  // Steps through the sorted map alongside the page count. This holds because StoreBookmarks keeps
  // only keys from 1 to pages. A page with no key gets an empty title.
  auto title = file.titles.begin();
  for (std::int64_t page = 1; page <= file.pages && ok; ++page) {
    std::string_view text;
    if (title != file.titles.end() && title->first == page) text = (title++)->second;
    ok = WriteBytes(out, text) && std::fprintf(out, "\t%4" PRId64 "\t", page) > 0 &&
         WriteBytes(out, file.path) && std::fputc('\n', out) != EOF;
  }
  return ok;
}

}  // namespace marklist
