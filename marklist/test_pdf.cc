/*
 * Builds small PDF files for tests, object by object. Document lays out numbered object bodies for
 * a catalog, a flat page tree, an outline and its top items. RawPdf writes such a map out as a
 * PDF, with a header, each object, a cross-reference table of byte offsets and a trailer that
 * names object 1 as the root.
 */
#include "marklist/test_pdf.h"

#include <cstdio>

namespace marklist::test_pdf {

std::string RawPdf(const std::map<int, std::string>& objects) {
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, std::size_t> offsets;
  for (const auto& [number, body] : objects) {
    // The offset is taken before the "N 0 obj" line is written, because the cross-reference entry
    // must point at that line.
    offsets[number] = pdf.size();
    pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  // Numbers missing from the map get free entries; for example, objects 1, 2, 3 and 10 give size
  // 11, with 4 to 9 free.
  const int size = objects.rbegin()->first + 1;
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  for (int n = 1; n < size; ++n) {
    char entry[32];
    if (offsets.contains(n)) {
      // Each entry is 20 bytes: a ten-digit offset, a five-digit generation, "n" and a newline, so
      // offset 15 gives "0000000015 00000 n \n".
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[n]);
    } else {
      std::snprintf(entry, sizeof entry, "0000000000 65535 f \n");
    }
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::map<int, std::string> Document(int pages, const std::vector<std::string>& items,
                                    const std::map<int, std::string>& extra,
                                    const std::string& catalog, bool linked) {
  std::map<int, std::string> objects;
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    // Pages are numbered from 10, so a 91st page would be object 100 and be replaced by the first
    // outline item.
    kids += std::to_string(10 + i) + " 0 R ";
    objects[10 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
  }
  objects[1] = "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R " + catalog + " >>";
  objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objects[3] = "<< /Type /Outlines /First 100 0 R >>";
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string next;
    // The last item never gets /Next, and when linked is false no item does.
    if (linked && i + 1 < items.size()) next = " /Next " + std::to_string(101 + i) + " 0 R";
    objects[100 + static_cast<int>(i)] = "<< /Parent 3 0 R " + items[i] + next + " >>";
  }
  // Applied last, so an entry here replaces any object built above.
  for (const auto& [number, body] : extra) objects[number] = body;
  return objects;
}

}  // namespace marklist::test_pdf
