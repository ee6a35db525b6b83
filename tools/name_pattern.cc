#include "tools/name_pattern.h"

#include <fnmatch.h>

namespace tools {
namespace {

// Where the bracket group that opens at `open` closes, with fnmatch's rules: a ']' right after
// '[' or "[!" belongs to the group. npos when it never closes.
std::size_t GroupEnd(const std::string& pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  if (i < pattern.size() && pattern[i] == ']') ++i;
  return pattern.find(']', i);
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    words.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) return words;
    start = bar + 1;
  }
}

}  // namespace

NamePattern::NamePattern(const std::string& pattern) {
  alternatives_.push_back("");
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      for (auto& a : alternatives_) a += pattern.substr(i, 2);
      ++i;
      continue;
    }
    if (c == '[') {
      const std::size_t close = GroupEnd(pattern, i);
      if (close != std::string::npos) {
        const std::string inner = pattern.substr(i + 1, close - i - 1);
        // A negated group stays fnmatch's one character outside the group, '|' being one of
        // them: words cannot be negated, and taking them as alternatives would select the very
        // names the group leaves out.
        const bool negated = inner[0] == '!' || inner[0] == '^';
        if (!negated && inner.find('|') != std::string::npos) {
          std::vector<std::string> expanded;
          for (const auto& a : alternatives_) {
            for (const auto& w : SplitWords(inner)) expanded.push_back(a + w);
          }
          alternatives_ = std::move(expanded);
        } else {
          for (auto& a : alternatives_) a += pattern.substr(i, close - i + 1);
        }
        i = close;
        continue;
      }
    }
    for (auto& a : alternatives_) a += c;
  }
}

bool NamePattern::Matches(const std::string& name) const {
  for (const auto& a : alternatives_) {
    if (fnmatch(a.c_str(), name.c_str(), 0) == 0) return true;
  }
  return false;
}

}  // namespace tools
