#pragma once

#include <map>
#include <string>
#include <vector>

// PDF files written object by object for tests, where Ghostscript cannot make the structure.
namespace marklist::test_pdf {

// A PDF file of the given objects (numbered as the keys) with a correct cross-reference table;
// object 1 is the catalog.
std::string RawPdf(const std::map<int, std::string>& objects);

// A catalog (1) with a flat page tree (2) of `pages` pages (objects 10, 11, ...) and an outline
// (3) whose top items are objects 100, 101, ..., each the dictionary entries given, linked by
// /Next unless `linked` is false. `extra` adds or replaces objects; `catalog` adds entries to it.
std::map<int, std::string> Document(int pages, const std::vector<std::string>& items,
                                    const std::map<int, std::string>& extra = {},
                                    const std::string& catalog = "", bool linked = true);

}  // namespace marklist::test_pdf
