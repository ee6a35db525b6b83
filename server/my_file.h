#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace veltrani {

inline constexpr char kChooserTitle[] = "フォルダーを選択して下さい:";

// Called with the folder that the user accepted in a folder chooser.
using FolderChosen = std::function<void(const QString& folder)>;

// The folder chooser, made for one choice.
class CMyFile {
 public:
  // Shows the chooser without an owner window, starting at `initial_folder`, and returns it at
  // once: the window that asked stays usable while it is open. When the user accepts a folder,
  // `chosen` gets its path; a cancelled or closed chooser calls nothing. The chooser deletes
  // itself when it closes.
  QWidget* SelectFolder(const QString& initial_folder, FolderChosen chosen);
};

}  // namespace veltrani
