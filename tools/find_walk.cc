/*
 * Lists the start paths and everything below them, like a small find. RunFind parses the
 * arguments, then a Walker visits each start. Visit prints a path when no pattern is set or the
 * pattern matches the last name component, and descends only into real folders, since symlinks are
 * never followed. Descend reads a whole folder, closes it, sorts its entries and visits them,
 * giving a depth-first walk in byte order. Errors are reported and remembered in failed_ while the
 * walk goes on. The Walker keeps references to RunFind's locals, so it must not outlive them.
 */
#include "tools/find_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "tools/name_pattern.h"

namespace tools {
namespace {

// Trailing slashes are dropped, but never the last character: "./" gives ".", "/" stays "/", and
// "a/b/" gives "b".
std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  return (slash == std::string::npos || p.size() == 1) ? p : p.substr(slash + 1);
}

class Walker {
 public:
  Walker(const std::string& program, const std::optional<NamePattern>& pattern, std::ostream& out,
         std::ostream& err)
      : program_(program), pattern_(pattern), out_(out), err_(err) {}

  void Start(const std::string& start) {
    struct stat st;
    // lstat means a start that is a symlink to a folder is printed but not entered.
    if (lstat(start.c_str(), &st) != 0) {
      Fail(start);
      return;
    }
    Visit(start, BaseName(start), S_ISDIR(st.st_mode));
  }

  bool failed() const { return failed_; }

 private:
  void Visit(const std::string& path, const std::string& name, bool is_folder) {
    // Only the name is matched, never the whole path; a folder that does not match is still
    // entered.
    if (!pattern_ || pattern_->Matches(name)) out_ << path << '\n';
    if (is_folder) Descend(path);
  }

  void Descend(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
      Fail(folder);
      return;
    }
    struct Entry {
      std::string name;
      bool is_folder;
    };
    std::vector<Entry> entries;
    errno = 0;
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_folder = e->d_type == DT_DIR;
      // DT_UNKNOWN comes from file systems that do not report entry types; a failed lstat then
      // counts the entry as a non-folder, without a message.
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        const std::string full = Join(folder, name);
        is_folder = lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      entries.push_back({name, is_folder});
    }
    // Closing before recursing keeps only one directory handle open, however deep the tree goes.
    closedir(dir);
    // Byte order of the names, so that the listing does not depend on the file system.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const auto& e : entries) Visit(Join(folder, e.name), e.name, e.is_folder);
  }

  static std::string Join(const std::string& folder, const std::string& name) {
    // Avoids doubled slashes: Join("./", "x.pdf") gives "./x.pdf".
    return (!folder.empty() && folder.back() == '/') ? folder + name : folder + "/" + name;
  }

  void Fail(const std::string& path) {
    // strerror must read errno straight after the failed call, before anything else can change it.
    err_ << program_ << ": '" << path << "': " << std::strerror(errno) << '\n';
    failed_ = true;
  }

  const std::string& program_;
  const std::optional<NamePattern>& pattern_;
  std::ostream& out_;
  std::ostream& err_;
  bool failed_ = false;
};

}  // namespace

int RunFind(const std::string& program, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err) {
  std::vector<std::string> starts;
  std::optional<NamePattern> pattern;
  std::size_t i = 0;
  // Start folders come first; the expression begins at the first argument that starts with '-'.
  for (; i < args.size() && (args[i].empty() || args[i][0] != '-'); ++i) starts.push_back(args[i]);
  for (; i < args.size(); ++i) {
    if (args[i] == "-name") {
      if (i + 1 >= args.size()) {
        err << program << ": missing argument to '-name'\n";
        return 1;
      }
      // A repeated -name replaces the earlier pattern, so the last one wins.
      pattern.emplace(args[++i]);
    } else if (args[i] != "-print") {
      err << program << ": unknown option '" << args[i] << "'\n";
      err << "usage: " << program << " START... [-name PATTERN] [-print]\n";
      return 1;
    }
  }
  if (starts.empty()) starts.push_back(".");

  Walker walker(program, pattern, out, err);
  for (const auto& s : starts) walker.Start(s);
  // The flush surfaces write errors that buffering would hide, so a failed write gives status 1
  // even after a clean walk.
  out.flush();
  if (!out) {
    err << program << ": cannot write the listing\n";
    return 1;
  }
  return walker.failed() ? 1 : 0;
}

}  // namespace tools
