#pragma once

#include <QString>

namespace veltrani {

inline constexpr char kChooserTitle[] = "フォルダーを選択して下さい:";

// The folder chooser, made for one choice.
class CMyFile {
 public:
  // Shows the chooser without an owner window, starting at `initial_folder`, and returns the
  // chosen folder's path, or empty text when the user cancels.
  QString SelectFolder(const QString& initial_folder);
};

}  // namespace veltrani
