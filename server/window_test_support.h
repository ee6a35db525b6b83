#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// What the window tests share: a home of their own and the settings file in it.
namespace veltrani {

inline QString SettingsFile() {
  return QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
      .filePath("quenmoor/" + QCoreApplication::applicationName() + ".conf");
}

// Replaces the settings file with `bytes`; false when it cannot be written.
inline bool WriteSettingsFile(const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(SettingsFile()).path());
  QFile file(SettingsFile());
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Runs the QtTest object `Test` in an application whose home, and with it the settings and the
// default folder, is a temporary folder of its own.
template <typename Test>
int RunWindowTests(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
  QApplication app(argc, argv);
  Test test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace veltrani
