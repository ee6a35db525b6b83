#pragma once

#include <string>
#include <vector>

namespace tools {

// A file-name pattern with fnmatch rules, where a bracket group that holds '|' stands for its
// '|'-separated words as alternatives: "*.[ps|PS]" matches names ending in ".ps" or ".PS". A
// negated group ("[!...]", "[^...]") keeps fnmatch's meaning, '|' included.
class NamePattern {
 public:
  explicit NamePattern(const std::string& pattern);

  bool Matches(const std::string& name) const;
  // The plain fnmatch patterns the alternatives expand to, in order.
  const std::vector<std::string>& Alternatives() const { return alternatives_; }

 private:
  std::vector<std::string> alternatives_;
};

}  // namespace tools
