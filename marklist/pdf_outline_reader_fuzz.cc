// libFuzzer target: any bytes as a PDF file, through the in-process reader and the page filing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "marklist/page_list.h"
#include "marklist/pdf_outline_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  marklist::FileOutline outline;
  std::string error;
  if (!marklist::ReadPdfOutlineFromMemory("fuzz.pdf", bytes, outline, error)) {
    // A file that cannot be read says why, on one line, and gives nothing.
    if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
    if (outline.pages != 0 || !outline.bookmarks.empty()) __builtin_trap();
    return 0;
  }
  if (outline.pages < 0) __builtin_trap();
  std::int32_t previous_level = 0;
  for (const marklist::OutlineItem& b : outline.bookmarks) {
    // Depth first: a bookmark is at most one level below the one before it.
    if (b.level < 1 || b.level > previous_level + 1) __builtin_trap();
    previous_level = b.level;
  }
  const marklist::ListedFile file = marklist::ListFile("f.pdf", outline);
  for (const auto& [page, title] : file.titles) {
    if (page < 1 || page > file.pages) __builtin_trap();
  }
  return 0;
}
