#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tools {

// w_find's whole run: `args` are the arguments after the program name. Paths go to `out`, one a
// line; messages go to `err`. Returns the exit status: 0, or 1 when an option was wrong or a
// folder could not be read (what could be read is still listed).
int RunFind(const std::string& program, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err);

}  // namespace tools
