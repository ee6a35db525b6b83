// w_find: lists the files and folders below each start folder, depth first, one path a line, in
// byte order of the names; with -name only those whose name matches the pattern, where a bracket
// group such as [ps|PS] means its words as alternatives.
#include <iostream>
#include <string>
#include <vector>

#include "tools/find_walk.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tools::RunFind(argv[0], args, std::cout, std::cerr);
}
