#include "marklist/pdf_outline_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace marklist {
namespace {

using Handle = QPDFObjectHandle;

constexpr std::uint64_t kLargestFileInMemory = 256u << 20;

// Why a file cannot be read; caught where the reading starts.
class Unreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ObjGenHash {
  std::size_t operator()(const QPDFObjGen& og) const {
    return std::hash<long long>()((static_cast<long long>(og.getObj()) << 16) ^ og.getGen());
  }
};
using ObjGenSet = std::unordered_set<QPDFObjGen, ObjGenHash>;

// PDFDocEncoding 0x80 to 0xA0 as pdftk reads it; every other byte stands for its own number.
constexpr std::array<char16_t, 33> kPdfDocHigh = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};

// Characters that XML 1.0 allows; pdftk leaves out the others.
bool AllowedInXml(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Java's (int) of a double: NaN gives 0, values beyond the range the nearest end.
std::int32_t JavaIntOf(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Java's int addition, which wraps around.
std::int32_t JavaAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// A budget of steps proportional to the file's size, so that a structure that refers to its
// parts many times over (legal only for a directed acyclic graph) cannot run for ever.
class Budget {
 public:
  Budget(std::uint64_t file_size, const char* what) : left_(2 * file_size + 4096), what_(what) {}
  void Spend(std::uint64_t steps) {
    if (steps > left_) throw Unreadable(what_);
    left_ -= steps;
  }

 private:
  std::uint64_t left_;
  const char* what_;
};

// What a tree walk does with a kid: goes into it, passes it over, or ends its parent's /Kids.
enum class Step { kDescend, kSkip, kEndArray };

// Walks a tree of dictionaries depth first, without recursion: `kids_of(node)` gives the array of
// a node entered (a null handle for none), and `on_kid(parent, index, kid)` decides for each of
// its items in order. A node met again below itself makes the file unreadable (`loops`); every
// kid costs one step of `budget`.
template <typename KidsOf, typename OnKid>
void WalkTree(Handle root, Budget& budget, const char* loops, KidsOf kids_of, OnKid on_kid) {
  struct Node {
    Handle kids;
    int next = 0;
    std::optional<QPDFObjGen> og;
  };
  std::vector<Node> stack;
  ObjGenSet on_stack;
  auto enter = [&](Handle& node) {
    std::optional<QPDFObjGen> og;
    if (node.isIndirect()) {
      og = node.getObjGen();
      if (!on_stack.insert(*og).second) throw Unreadable(loops);
    }
    Handle kids = kids_of(node);
    stack.push_back({kids, 0, og});
  };
  enter(root);
  while (!stack.empty()) {
    Node& node = stack.back();
    if (!node.kids.isArray() || node.next >= node.kids.getArrayNItems()) {
      if (node.og) on_stack.erase(*node.og);
      stack.pop_back();
      continue;
    }
    budget.Spend(1);
    const int index = node.next++;
    Handle kid = node.kids.getArrayItem(index);
    switch (on_kid(node.og, index, kid)) {
      case Step::kDescend:
        enter(kid);  // `node` is not used after this
        break;
      case Step::kEndArray:
        node.next = node.kids.getArrayNItems();
        break;
      case Step::kSkip:
        break;
    }
  }
}

class OutlineReader {
 public:
  OutlineReader(QPDF& pdf, std::uint64_t file_size) : pdf_(pdf), file_size_(file_size) {}

  FileOutline Read() {
    if (pdf_.isEncrypted() && !pdf_.ownerPasswordMatched()) {
      throw Unreadable("the file is encrypted");
    }
    Handle root = pdf_.getRoot();
    if (!root.isDictionary()) throw Unreadable("the file has no catalog");
    FileOutline outline;
    outline.pages = WalkPageTree(root.getKey("/Pages"));
    ReadNamedDestinations(root);
    Handle outlines = root.getKey("/Outlines");
    if (outlines.isDictionary()) ReadOutline(outlines.getKey("/First"), outline);
    return outline;
  }

 private:
  // Per chain of sibling bookmarks: the page numbers already found (pdftk keeps them for one
  // chain, and they may differ from what a fresh count gives when the tree contradicts itself).
  using PageCache = std::unordered_map<QPDFObjGen, std::int32_t, ObjGenHash>;

  // The /Kids array of a node, or a null handle for a leaf.
  static Handle KidsOf(Handle& node) {
    Handle kids = node.getKey("/Kids");
    return kids.isArray() ? kids : Handle::newNull();
  }

  std::int64_t WalkPageTree(Handle pages_root) {
    if (!pages_root.isDictionary() || !KidsOf(pages_root).isArray()) {
      throw Unreadable("the file has no page tree");
    }
    if (pages_root.isIndirect()) branches_.insert(pages_root.getObjGen());
    std::int64_t leaves = 0;
    Budget budget(file_size_, "the page tree repeats itself too often");
    WalkTree(pages_root, budget, "the page tree loops", KidsOf,
             [&](const std::optional<QPDFObjGen>& parent, int index, Handle& kid) {
               if (!kid.isIndirect()) {
                 // pdftk drops this kid and all after it.
                 if (parent) kid_count_[*parent] = index;
                 return Step::kEndArray;
               }
               if (!kid.isDictionary()) return Step::kSkip;
               if (KidsOf(kid).isArray()) {
                 branches_.insert(kid.getObjGen());
                 return Step::kDescend;
               }
               leaf_pages_.insert(kid.getObjGen());
               ++leaves;
               return Step::kSkip;
             });
    return leaves;
  }

  // The destinations that names stand for: names from the catalog's /Dests dictionary, strings
  // from the /Dests name tree of /Names; each an array, or a dictionary whose /D is one.
  void ReadNamedDestinations(Handle& root) {
    Handle dests = root.getKey("/Dests");
    if (dests.isDictionary()) {
      for (const std::string& key : dests.getKeys()) {
        if (auto array = DestinationArray(dests.getKey(key))) by_name_[key] = *array;
      }
    }
    Handle names = root.getKey("/Names");
    if (!names.isDictionary()) return;
    Handle tree = names.getKey("/Dests");
    if (!tree.isDictionary()) return;
    Budget budget(file_size_, "the name tree repeats itself too often");
    // A node's /Names are read as it is entered; its /Kids only when it has no /Names.
    auto kids_of = [&](Handle& node) {
      Handle pairs = node.getKey("/Names");
      if (!pairs.isArray()) return KidsOf(node);
      const int n = pairs.getArrayNItems();
      budget.Spend(n);
      for (int i = 0; i + 1 < n; i += 2) {
        Handle key = pairs.getArrayItem(i);
        if (!key.isString()) continue;
        const std::string name = key.getStringValue();
        if (auto array = DestinationArray(pairs.getArrayItem(i + 1))) {
          by_string_[name] = *array;
        } else {
          by_string_.erase(name);
        }
      }
      return Handle::newNull();
    };
    WalkTree(tree, budget, "the name tree loops", kids_of,
             [](const std::optional<QPDFObjGen>&, int, Handle& kid) {
               return kid.isDictionary() ? Step::kDescend : Step::kSkip;
             });
  }

  static std::optional<Handle> DestinationArray(Handle value) {
    if (value.isArray()) return value;
    if (value.isDictionary()) {
      Handle d = value.getKey("/D");
      if (d.isArray()) return d;
    }
    return std::nullopt;
  }

  // A name or string that names a destination stands for it.
  Handle Consolidated(Handle destination) {
    if (destination.isName()) {
      auto found = by_name_.find(destination.getName());
      if (found != by_name_.end()) return found->second;
    } else if (destination.isString()) {
      auto found = by_string_.find(destination.getStringValue());
      if (found != by_string_.end()) return found->second;
    }
    return destination;
  }

  // The 1-based page a bookmark points to; 0 when it points to none in this file.
  std::int32_t PageOf(Handle& item, PageCache& cache) {
    Handle destination = Handle::newNull();
    if (item.hasKey("/Dest")) {
      destination = Consolidated(item.getKey("/Dest"));
    } else if (item.hasKey("/A")) {
      Handle action = item.getKey("/A");
      if (!action.isDictionary()) return 0;
      if (!action.getKey("/S").isNameAndEquals("/GoTo")) return 0;
      destination = Consolidated(action.getKey("/D"));
    }
    if (!destination.isArray() || destination.getArrayNItems() == 0) return 0;
    Handle page = destination.getArrayItem(0);
    if (!page.isDictionary()) return 0;
    return JavaAdd(PageIndex(page, cache), 1);
  }

  // The /Type that pdftk sees: it sets /Page on every leaf and /Pages on every node of the page
  // tree as it walks it.
  enum class Kind { kPage, kPages, kOther };
  Kind KindOf(Handle& dict) {
    if (dict.isIndirect()) {
      const QPDFObjGen og = dict.getObjGen();
      if (leaf_pages_.count(og) != 0) return Kind::kPage;
      if (branches_.count(og) != 0) return Kind::kPages;
    }
    Handle type = dict.getKey("/Type");
    if (type.isNameAndEquals("/Page")) return Kind::kPage;
    if (type.isNameAndEquals("/Pages")) return Kind::kPages;
    return Kind::kOther;
  }

  static bool SameObject(Handle& a, Handle& b) {
    return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen();
  }

  // pdftk's 0-based page index of a page (or node): the index of its parent plus the pages of
  // the kids before it in the parent's /Kids; 0 when it has no parent or is not among its
  // parent's kids (the last place counts when it stands there twice). Numbers are found on the
  // way for the other /Page kids of each parent passed, and kept in `cache`.
  std::int32_t PageIndex(Handle dict, PageCache& cache) {
    // Up the /Parent chain to a known number or to the top.
    std::vector<Handle> chain{dict};
    ObjGenSet seen;
    if (dict.isIndirect()) seen.insert(dict.getObjGen());
    std::int32_t index = 0;
    for (;;) {
      Handle& current = chain.back();
      if (current.isIndirect()) {
        auto cached = cache.find(current.getObjGen());
        if (cached != cache.end()) {
          index = cached->second;
          break;
        }
      }
      if (!current.hasKey("/Parent")) {
        if (current.isIndirect()) cache[current.getObjGen()] = 0;
        index = 0;
        break;
      }
      Handle parent = current.getKey("/Parent");
      if (!parent.isDictionary()) {
        index = 0;
        break;
      }
      if (parent.isIndirect() && !seen.insert(parent.getObjGen()).second) {
        throw Unreadable("a page's /Parent chain loops");
      }
      chain.push_back(parent);
    }
    // Down again: each parent's index starts the count over its kids.
    for (std::size_t i = chain.size() - 1; i-- > 0;) {
      Handle& child = chain[i];
      Handle& parent = chain[i + 1];
      std::int32_t sum = index;
      index = 0;
      Handle kids = parent.getKey("/Kids");
      if (!kids.isArray()) continue;
      int count = kids.getArrayNItems();
      if (parent.isIndirect()) {
        auto cut = kid_count_.find(parent.getObjGen());
        if (cut != kid_count_.end()) count = cut->second;
      }
      for (int k = 0; k < count; ++k) {
        Handle kid = kids.getArrayItem(k);
        if (!kid.isDictionary()) continue;
        if (SameObject(kid, child)) index = sum;
        switch (KindOf(kid)) {
          case Kind::kPage:
            if (kid.isIndirect()) cache[kid.getObjGen()] = sum;
            sum = JavaAdd(sum, 1);
            break;
          case Kind::kPages: {
            double pages = 0;
            if (kid.getKey("/Count").getValueAsNumber(pages)) sum = JavaAdd(sum, JavaIntOf(pages));
            break;
          }
          case Kind::kOther:
            break;
        }
      }
    }
    return index;
  }

  // Depth first, children before the next sibling; each chain of siblings keeps its own cache of
  // page numbers, as pdftk's does.
  void ReadOutline(Handle first, FileOutline& outline) {
    Budget budget(file_size_, "the outline repeats itself too often");
    struct Chain {
      Handle next;
      std::int32_t level;
      PageCache cache;
      std::vector<QPDFObjGen> items;  // indirect items of this chain so far
    };
    std::vector<Chain> stack;
    ObjGenSet on_path;  // the items of every chain still open: meeting one again is a loop
    if (first.isDictionary()) stack.push_back({first, 1, {}, {}});
    while (!stack.empty()) {
      Chain& chain = stack.back();
      if (!chain.next.isDictionary()) {
        for (const QPDFObjGen& og : chain.items) on_path.erase(og);
        stack.pop_back();
        continue;
      }
      Handle item = chain.next;
      if (item.isIndirect()) {
        if (!on_path.insert(item.getObjGen()).second) throw Unreadable("the outline loops");
        chain.items.push_back(item.getObjGen());
      }
      OutlineItem bookmark;
      bookmark.level = chain.level;
      Handle title = item.getKey("/Title");
      bookmark.title = title.isString() ? TitleText(title.getStringValue()) : U"null";
      budget.Spend(1 + bookmark.title.size());
      bookmark.page = PageOf(item, chain.cache);
      outline.bookmarks.push_back(std::move(bookmark));

      Handle next = item.getKey("/Next");
      chain.next = next.isDictionary() ? next : Handle::newNull();
      Handle child = item.getKey("/First");
      if (child.isDictionary()) {
        const std::int32_t level = chain.level + 1;
        stack.push_back({child, level, {}, {}});  // `chain` is not used after this
      }
    }
  }

  QPDF& pdf_;
  std::uint64_t file_size_;
  ObjGenSet leaf_pages_;
  ObjGenSet branches_;
  std::unordered_map<QPDFObjGen, int, ObjGenHash> kid_count_;  // /Kids that pdftk cuts short
  std::map<std::string, Handle> by_name_;
  std::map<std::string, Handle> by_string_;
};

// `text` with its line breaks and TABs made blanks.
std::string OnOneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text;
}

// One line of a qpdf message, without the file name it starts with.
std::string Reason(const QPDFExc& e) {
  if (e.getErrorCode() == qpdf_e_password) return "the file needs a password";
  std::string text = OnOneLine(e.getMessageDetail());
  return text.empty() ? "the file is damaged" : text;
}

template <typename Open>
bool ReadWith(Open open, std::uint64_t size, FileOutline& outline, std::string& error) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    open(pdf);
    outline = OutlineReader(pdf, size).Read();
    return true;
  } catch (const QPDFExc& e) {
    error = Reason(e);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  } catch (const std::exception& e) {
    error = OnOneLine(e.what());  // an Unreadable's reason among them
  }
  outline = {};
  return false;
}

}  // namespace

std::u32string TitleText(std::string_view bytes) {
  std::u32string text;
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    // UTF-16BE; an odd last byte is dropped, and so is half of a surrogate pair.
    text.reserve(bytes.size() / 2);
    char32_t high = 0;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const char32_t unit =
          (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high = unit;
        continue;
      }
      char32_t c = unit;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (high == 0) continue;
        c = 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00);
      }
      high = 0;
      if (AllowedInXml(c)) text.push_back(c);
    }
    return text;
  }
  text.reserve(bytes.size());
  for (const char b : bytes) {
    const auto byte = static_cast<unsigned char>(b);
    const char32_t c = byte >= 0x80 && byte <= 0xA0 ? kPdfDocHigh[byte - 0x80] : byte;
    if (AllowedInXml(c)) text.push_back(c);
  }
  return text;
}

bool ReadPdfOutline(const std::string& path, FileOutline& outline, std::string& error) {
  outline = {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = fd < 0 ? std::strerror(errno) : "not a regular file";
    if (fd >= 0) close(fd);
    return false;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // qpdf reads a file object by object with a seek for each; a file held in memory reads many
  // times faster. Very large files are read from the disk, so that memory stays small.
  std::string bytes;
  bool in_memory = size <= kLargestFileInMemory;
  if (in_memory) {
    bytes.resize(size);
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);  // a file that shrank meanwhile is read as it is now
  }
  close(fd);
  if (in_memory) return ReadPdfOutlineFromMemory(path, bytes, outline, error);
  return ReadWith([&](QPDF& pdf) { pdf.processFile(path.c_str()); }, size, outline, error);
}

bool ReadPdfOutlineFromMemory(const std::string& description, std::string_view bytes,
                              FileOutline& outline, std::string& error) {
  return ReadWith(
      [&](QPDF& pdf) { pdf.processMemoryFile(description.c_str(), bytes.data(), bytes.size()); },
      bytes.size(), outline, error);
}

}  // namespace marklist
