// psgather started as a user would: real w_find, real ps2pdf, real files.
#include <gtest/gtest.h>

#include "tests/e2e_support.h"

namespace {

using e2e::BinPath;
using e2e::DataPath;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

bool WorkFilesGone(const TempDir& dir) {
  return !std::filesystem::exists(dir / "__work.txt") &&
         !std::filesystem::exists(dir / "__work.ps");
}

TEST(PsgatherEndToEnd, JoinsTheFoundFilesIntoOnePdf) {
  TempDir dir("psgather_e2e");
  // Names with blanks, quotes and $(...) are plain names.
  e2e::WriteFile(dir / "in dir/a 'q' $(touch x).ps", ReadFile(DataPath("one_page.ps")));
  e2e::WriteFile(dir / "in dir/sub/b.PS", ReadFile(DataPath("two_pages.ps")));
  e2e::WriteFile(dir / "in dir/notes.txt", "not PostScript");

  const e2e::RunOutput r = RunProgram(
      {BinPath("psgather"), "-s", "in dir", "out \"1\""},
      {.working_folder = dir.path().string(), .env = {{"PATH", e2e::PathWith(dir / "nothing")}}});
  ASSERT_EQ(r.status(), 0) << r.err;
  EXPECT_EQ(r.err,
            "w_find in dir -name \"*.[ps|PS]\" -print > __work.txt\n"
            "ps2pdf __work.ps out \"1\".pdf\n");
  EXPECT_EQ(e2e::PdfPageCount(dir / "out \"1\".pdf"), 3);
  EXPECT_TRUE(WorkFilesGone(dir));
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(PsgatherEndToEnd, UsageWithoutArguments) {
  const std::string psgather = BinPath("psgather");
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{psgather}, std::vector<std::string>{psgather, "-h", "x"}}) {
    const e2e::RunOutput r = RunProgram(argv);
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.err, "Usage : " + psgather + " [ -s searchDirName ] output.pdf\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(PsgatherEndToEnd, StandInConverterSeesTheExactJoinedBytes) {
  TempDir dir("psgather_e2e");
  const std::string a(
      "%!PS\r\n\0\x1a\xff"
      "A\n",
      10);
  const std::string b = "%!PS\nB without line end";
  e2e::WriteFile(dir / "src/1.ps", a);
  e2e::WriteFile(dir / "src/2.ps", b);
  e2e::WriteFile(dir / "src/3.ps", "");
  e2e::WriteScript(dir / "bin/ps2pdf", "cp \"$1\" \"" + (dir / "joined").string() +
                                           "\"\n"
                                           "printf '%s\\n' \"$@\" > \"" +
                                           (dir / "args").string() + "\"\n");

  const e2e::RunOutput r = RunProgram(
      {BinPath("psgather"), "-s", "src", "-"},
      {.working_folder = dir.path().string(), .env = {{"PATH", e2e::PathWith(dir / "bin")}}});
  ASSERT_EQ(r.status(), 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "joined"), a + b);
  EXPECT_EQ(ReadFile(dir / "args"), "__work.ps\n-.pdf\n");
  EXPECT_TRUE(WorkFilesGone(dir));
}

TEST(PsgatherEndToEnd, FailingConverterEndsWithStatusOne) {
  TempDir dir("psgather_e2e");
  e2e::WriteFile(dir / "a.ps", "%!PS\n");
  e2e::WriteScript(dir / "bin/ps2pdf", "echo converter broke >&2; exit 2\n");
  const e2e::RunOutput r = RunProgram(
      {BinPath("psgather"), "out"},
      {.working_folder = dir.path().string(), .env = {{"PATH", e2e::PathWith(dir / "bin")}}});
  EXPECT_EQ(r.status(), 1);
  EXPECT_EQ(r.err,
            "w_find . -name \"*.[ps|PS]\" -print > __work.txt\n"
            "ps2pdf __work.ps out.pdf\n"
            "converter broke\n" +
                BinPath("psgather") + ": ps2pdf failed\n");
  EXPECT_TRUE(WorkFilesGone(dir));
}

TEST(PsgatherEndToEnd, MissingSearchFolderIsToldByTheLister) {
  TempDir dir("psgather_e2e");
  e2e::WriteScript(dir / "bin/ps2pdf", "exit 0\n");
  const e2e::RunOutput r = RunProgram(
      {BinPath("psgather"), "-s", "nowhere", "out"},
      {.working_folder = dir.path().string(), .env = {{"PATH", e2e::PathWith(dir / "bin")}}});
  EXPECT_NE(r.err.find("w_find: 'nowhere': No such file or directory\n"), std::string::npos)
      << r.err;
  EXPECT_TRUE(WorkFilesGone(dir));
}

}  // namespace
