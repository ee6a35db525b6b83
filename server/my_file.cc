#include "server/my_file.h"

#include <QFileDialog>

namespace veltrani {

QWidget* CMyFile::SelectFolder(const QString& initial_folder, FolderChosen chosen) {
  auto* chooser = new QFileDialog(nullptr, QString::fromUtf8(kChooserTitle), initial_folder);
  chooser->setFileMode(QFileDialog::Directory);
  chooser->setOption(QFileDialog::ShowDirsOnly);
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  // Only a folder of the file system is passed on: a chosen place without a local path is not.
  QObject::connect(chooser, &QFileDialog::fileSelected, chooser,
                   [chosen = std::move(chosen)](const QString& folder) {
                     if (!folder.isEmpty()) chosen(folder);
                   });
  chooser->show();
  return chooser;
}

}  // namespace veltrani
