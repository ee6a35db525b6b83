// libFuzzer target: any bytes as a pdftk report, through the readers and the page filing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "marklist/report_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view report(reinterpret_cast<const char*>(data), size);
  marklist::ListedFile file{.path = "f.pdf", .pages = marklist::PageCountOf(report)};
  const std::vector<marklist::Bookmark> bookmarks = marklist::BookmarksOf(report);
  const int stored = marklist::StoreBookmarks(bookmarks, file);
  if (stored < 0 || static_cast<std::size_t>(stored) > bookmarks.size()) __builtin_trap();
  for (const auto& [page, title] : file.titles) {
    if (page < 1 || page > file.pages) __builtin_trap();
    // A reference of at least four bytes gives at most two, so a title is never longer than its
    // line.
    if (title.size() > size) __builtin_trap();
  }
  return 0;
}
