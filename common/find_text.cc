/*
 * Shifts string_view::find's 0-based result to 1-based and maps npos to 0.
 */
#include "common/find_text.h"

namespace common {

std::size_t FindText(std::string_view text, std::string_view part) {
  const std::size_t at = text.find(part);
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace common
