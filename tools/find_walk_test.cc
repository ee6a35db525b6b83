/*
 * Checks two things: NamePattern's expansion of '|' bracket groups into alternatives, and
 * RunFind's listing of a real temporary tree. The NamePattern table contrasts '|' groups, where
 * case must match exactly, with plain groups, ']' taken as a group member, and negated groups that
 * stay single characters. FindWalkTest builds the tree afresh for each test and removes it
 * afterwards. Each run's output and messages are compared as exact strings, so the ordering rules
 * of the walk are fixed here.
 */
#include "tools/find_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/name_pattern.h"

namespace {

namespace fs = std::filesystem;

TEST(NamePattern, BarGroupsAreAlternatives) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.[ps|PS]", "a.ps", true},
      {"*.[ps|PS]", "b.PS", true},
      {"*.[ps|PS]", "c.Ps", false},
      {"*.[ps|PS]", "d.p", false},  // not the character class [ps|PS]
      {"*.[ps|PS]", "e.|", false},
      {"*.[ps|PS]", "f.pdf", false},
      {"*.[pdf|PDF]", "g.PDF", true},
      {"*.[pdf|PDF]", "h.pdf.txt", false},
      {"*.[ch]", "i.c", true},  // a plain group keeps fnmatch's meaning
      {"*.[ch]", "j.ch", false},
      {"[a|b][1|2]", "b1", true},
      {"[a|b][1|2]", "c1", false},
      {"x[]|]y", "x]y", true},  // ']' first in a group belongs to it
      {"*.[]|x]", "a.]", true},
      {"*.[]|x]", "a.x", true},
      {"*.[]|x]", "a.|", false},
      // A negated group is one character outside it, ']' first and '|' among them.
      {"*.[!]|x]", "a.y", true},
      {"*.[!]|x]", "a.]", false},
      {"*.[!]|x]", "a.|", false},
      {"*.[!]|x]", "a.x", false},
      {"*.[!]|x]", "a.!]", false},
      {"*.[^]|x]", "a.y", true},
      {"*.[^]|x]", "a.x", false},
      {"*.[!ps|PS]", "a.PS", false},
      {"*.[!ps|PS]", "a.c", true},
      // After "[!]" the group goes on: this '[' is in it and opens no group of its own.
      {"*.[!][|x]", "a.y", true},
      {"*.[!][|x]", "a.[", false},
      {"*.[!][|x]", "a.x", false},
      {"*", ".hidden", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::NamePattern(c.pattern).Matches(c.name), c.matches)
        << c.pattern << " on " << c.name;
  }
  // Alternatives keep the order of the words in the group.
  EXPECT_EQ(tools::NamePattern("*.[ps|PS]").Alternatives(),
            (std::vector<std::string>{"*.ps", "*.PS"}));
}

class FindWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps runs in separate processes apart; remove_all clears what an
    // aborted run left behind.
    root_ = fs::temp_directory_path() / ("find_walk_test_" + std::to_string(getpid()));
    fs::remove_all(root_);
    // The names exercise byte order ('B' before '_' before 'a'), a space, shell characters and
    // nesting.
    for (const char* f : {"b.ps", "a.PS", "B.ps", "sub/z.ps", "sub/deeper/y.PS", "sub/x.pdf",
                          "a b/$(q).ps", "_last.ps"}) {
      fs::create_directories((root_ / f).parent_path());
      std::ofstream(root_ / f) << "x";
    }
    // A folder whose name matches, so a matching folder is listed as well as entered.
    fs::create_directories(root_ / "empty.ps");
  }
  void TearDown() override { fs::remove_all(root_); }

  int Run(const std::vector<std::string>& args) {
    // Both streams are cleared so that every Run in a test is judged only on its own output.
    out_.str("");
    err_.str("");
    return tools::RunFind("w_find", args, out_, err_);
  }

  fs::path root_;
  std::ostringstream out_, err_;
};

TEST_F(FindWalkTest, ListsMatchesDepthFirstInByteOrder) {
  ASSERT_EQ(Run({root_.string(), "-name", "*.[ps|PS]", "-print"}), 0) << err_.str();
  const std::string r = root_.string();
  // Byte order puts "a b" before "a.PS", since a space sorts below '.'. Each folder's own matches
  // come before those in its subfolders only because of this sort order, as "sub/deeper" precedes
  // "sub/z.ps".
  EXPECT_EQ(out_.str(), r + "/B.ps\n" + r + "/_last.ps\n" + r + "/a b/$(q).ps\n" + r + "/a.PS\n" +
                            r + "/b.ps\n" + r + "/empty.ps\n" + r + "/sub/deeper/y.PS\n" + r +
                            "/sub/z.ps\n");
}

TEST_F(FindWalkTest, DotStartAndTrailingSlashGiveFindsForm) {
  // Only EXPECT is used below, so the working directory is restored even when a check fails.
  const fs::path before = fs::current_path();
  fs::current_path(root_ / "sub");
  EXPECT_EQ(Run({".", "-name", "*.ps"}), 0);
  EXPECT_EQ(out_.str(), "./z.ps\n");
  EXPECT_EQ(Run({"./", "-name", "*.pdf"}), 0);
  EXPECT_EQ(out_.str(), "./x.pdf\n");
  EXPECT_EQ(Run({}), 0);  // no start: ".", no pattern: everything, the start included
  EXPECT_EQ(out_.str(), ".\n./deeper\n./deeper/y.PS\n./x.pdf\n./z.ps\n");
  fs::current_path(before);
}

TEST_F(FindWalkTest, ErrorsGiveAMessageAndStatusOne) {
  EXPECT_EQ(Run({(root_ / "missing").string(), "-name", "*.ps"}), 1);
  EXPECT_NE(err_.str().find("No such file or directory"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({root_.string(), "-type", "f"}), 1);
  EXPECT_NE(err_.str().find("unknown option '-type'"), std::string::npos) << err_.str();
  // Parsing stops before the walk, so nothing is listed.
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(Run({root_.string(), "-name"}), 1);
}

TEST_F(FindWalkTest, UnreadableFolderIsReportedAndTheRestListed) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  // Permissions are restored before the check on the output, so TearDown can still delete the
  // folder.
  fs::permissions(root_ / "sub", fs::perms::none);
  // Matching is case-sensitive, so "B.ps" is left out; status 1 comes from the unreadable folder
  // alone.
  EXPECT_EQ(Run({root_.string(), "-name", "b.ps"}), 1);
  fs::permissions(root_ / "sub", fs::perms::owner_all);
  EXPECT_EQ(out_.str(), root_.string() + "/b.ps\n");
}

}  // namespace
