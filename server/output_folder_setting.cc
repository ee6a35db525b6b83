#include "server/output_folder_setting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <memory>
#include <optional>

#include "server/server_settings.h"

namespace veltrani {
namespace {

constexpr char kSection[] = "Search";
constexpr char kEntry[] = "pdfBuff";
constexpr char kKey[] = "Search/pdfBuff";

// The text of the setting as the settings file holds it: what follows the "=" of its last line
// in its section, up to a ";" outside quotes (a comment, as the store reads it), without the blanks
// around it. Nothing when the file holds no such line.
std::optional<QString> ValueAsWritten(const QString& file_name) {
  QFile file(file_name);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  std::optional<QString> found;
  QByteArray section;
  for (const QByteArray& raw_line : file.readAll().split('\n')) {
    const QByteArray line = raw_line.trimmed();
    if (line.startsWith('[')) {
      const qsizetype end = line.indexOf(']');
      section = end < 0 ? QByteArray() : line.mid(1, end - 1).trimmed();
      continue;
    }
    const qsizetype equals = line.indexOf('=');
    if (section != kSection || equals < 0 || line.left(equals).trimmed() != kEntry) continue;
    QByteArray value = line.mid(equals + 1);
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
      if (value[i] == '"') quoted = !quoted;
      if (value[i] == ';' && !quoted) {
        value.truncate(i);
        break;
      }
    }
    found = QString::fromUtf8(value.trimmed());
  }
  return found;
}

}  // namespace

QString OutputFolderSetting::Read() const {
  const auto store = OpenSettingsStore();
  if (store->status() != QSettings::NoError) return QString();
  const QVariant value = store->value(kKey);
  // The store takes commas outside quotes for the separators of a list: a folder written by hand
  // that way ("/srv/scans,2024") is read as it was written. The store itself writes such a folder
  // in quotes.
  if (value.typeId() == QMetaType::QStringList) {
    return ValueAsWritten(store->fileName()).value_or(value.toStringList().join(','));
  }
  return value.toString();
}

void OutputFolderSetting::Write(const QString& folder) {
  const auto store = OpenSettingsStore();
  store->setValue(kKey, folder);
  store->sync();
}

QString OutputFolderSetting::DefaultFolder() {
  return QDir::home().absoluteFilePath("pdf_buff");
}

}  // namespace veltrani
