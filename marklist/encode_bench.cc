// Reads UTF-8 text on standard input and writes it in Shift_JIS through EncodeTitle, for timing
// against iconv. Bytes that are no UTF-8 become U+FFFD.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "marklist/title_encoding.h"

namespace {

// Decodes the whole sequences of `bytes` from `pos` on into `numbers`; returns where it stopped.
std::size_t DecodeUtf8(const std::string& bytes, std::size_t pos,
                       std::vector<std::int32_t>& numbers) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  while (pos < size) {
    const unsigned char c = b[pos];
    int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0) {
      numbers.push_back(0xFFFD);
      ++pos;
      continue;
    }
    if (pos + length > size) break;
    std::int32_t v = length == 1 ? c : c & (0x7F >> length);
    for (int i = 1; i < length; ++i) v = v << 6 | (b[pos + i] & 0x3F);
    numbers.push_back(v);
    pos += length;
  }
  return pos;
}

}  // namespace

int main() {
  std::string in;
  std::vector<std::int32_t> numbers;
  std::string out;
  char buffer[1 << 16];
  ssize_t n;
  while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
    in.append(buffer, static_cast<std::size_t>(n));
    const std::size_t used = DecodeUtf8(in, 0, numbers);
    in.erase(0, used);
    marklist::EncodeTitle(numbers, out);
    numbers.clear();
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
    out.clear();
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
