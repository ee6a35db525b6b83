#pragma once

#include <QString>

namespace veltrani {

// The one stored setting: the output folder, in group "Search", key "pdfBuff" of the per-user
// settings of organisation "quenmoor" and this program's name
// ($XDG_CONFIG_HOME/quenmoor/<program>.conf).
class OutputFolderSetting {
 public:
  // The stored text as it was stored; empty when nothing is stored or it cannot be read.
  QString Read() const;
  // Failures to write are not reported: the setting then simply keeps its old value.
  void Write(const QString& folder);
  // "pdf_buff" in the user's home folder, from the root.
  static QString DefaultFolder();
};

}  // namespace veltrani
