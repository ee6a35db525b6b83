// libFuzzer target: any bytes as a pdftk report, through the reader, the page filing and the
// lines of the list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "marklist/page_list.h"
#include "marklist/report_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view report(reinterpret_cast<const char*>(data), size);
  const marklist::FileOutline outline = marklist::ParseReport(report);
  // Text can add no page without adding a "PageMediaBegin" line of its own.
  if (outline.pages > static_cast<std::int64_t>(size / 14)) __builtin_trap();
  std::size_t title_characters = 0;
  for (const marklist::OutlineItem& item : outline.bookmarks) title_characters += item.title.size();
  if (title_characters > size) __builtin_trap();

  const marklist::ListedFile file = marklist::ListFile("f.pdf", outline);
  for (const auto& [page, title] : file.titles) {
    if (page < 1 || page > file.pages) __builtin_trap();
    // A character takes at least one byte of the report and gives at most two.
    if (title.size() > 2 * size) __builtin_trap();
    if (title.find_first_of("\t\r\n") != std::string::npos) __builtin_trap();
  }
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (file.pages < 100000 && !marklist::WriteListLines(sink, file)) __builtin_trap();
  return 0;
}
