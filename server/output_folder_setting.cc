#include "server/output_folder_setting.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <memory>

namespace veltrani {
namespace {

constexpr char kOrganisation[] = "quenmoor";
constexpr char kKey[] = "Search/pdfBuff";

std::unique_ptr<QSettings> OpenStore() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                                     QCoreApplication::applicationName());
}

}  // namespace

QString OutputFolderSetting::Read() const {
  const auto store = OpenStore();
  if (store->status() != QSettings::NoError) return QString();
  return store->value(kKey).toString();
}

void OutputFolderSetting::Write(const QString& folder) {
  const auto store = OpenStore();
  store->setValue(kKey, folder);
  store->sync();
}

QString OutputFolderSetting::DefaultFolder() {
  return QDir::home().absoluteFilePath("pdf_buff");
}

}  // namespace veltrani
