#include "server/my_file.h"

#include <QFileDialog>

namespace veltrani {

QString CMyFile::SelectFolder(const QString& initial_folder) {
  return QFileDialog::getExistingDirectory(nullptr, QString::fromUtf8(kChooserTitle),
                                           initial_folder, QFileDialog::ShowDirsOnly);
}

}  // namespace veltrani
