// The server window on an X display of the test's own, converting with a stand-in ps2pdf that
// takes seconds: the window answers the desktop meanwhile, and a way out waits for the job.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/x_test_server.h"
#include "server/live_wait.h"
#include "server/test_client.h"
#include "server/test_desktop.h"
#include "server/veltrani_dlg.h"
#include "server/window_test_support.h"

namespace veltrani {
namespace {

using std::chrono::milliseconds;

// How long the stand-in converter takes, and how often the desktop pings meanwhile.
constexpr milliseconds kConversionTime{4000};
constexpr milliseconds kPingInterval{200};
// A desktop offers to kill a window that has not answered its ping within a few seconds; the
// window must answer well within that.
constexpr milliseconds kAnswerLimit{1000};

// The converter's record: one line "started" as it starts and "ended" as it ends, each run.
QStringList ReadRecord(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool Converting(const QString& record) {
  const QStringList lines = ReadRecord(record);
  return !lines.isEmpty() && lines.back() == "started";
}

}  // namespace

class VeltraniWindowTest : public QObject {
  Q_OBJECT

 private:
  // A shown window that makes its jobs in `out_` and converts them with the stand-in.
  std::unique_ptr<CveltraniDlg> ShowWindow() {
    if (!WriteSettingsFile("[Search]\npdfBuff=" + out_->path().toUtf8() + "\n")) return nullptr;
    auto window = std::make_unique<CveltraniDlg>(
        runner_, ServerOptions{.listener = {.port = 0}, .wait = milliseconds(300)});
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    return window;
  }
  // Sends one job and returns once the window is listening again after it.
  static bool SendJob(CveltraniDlg& window, const std::string& bytes) {
    TestClient client;
    if (client.Connect(window.Listener().Port()) != 0 || !client.Send(bytes)) return false;
    return client.EndJob() &&
           PumpUntil([&] { return window.Listener().State() == ListenerState::kListening; });
  }
  QStringList OutputFiles() const { return QDir(out_->path()).entryList(QDir::Files); }

  LiveProcessRunner runner_;
  QTemporaryDir tools_;
  QString record_;
  std::unique_ptr<QTemporaryDir> out_;

 private slots:
  void initTestCase() {
    QVERIFY(tools_.isValid());
    record_ = tools_.filePath("record");
    // The stand-in writes the PDF that it is asked for: ps2pdf JOB PDF.
    const QByteArray script = "#!/bin/sh\necho started >> '" + record_.toUtf8() + "'\nsleep " +
                              QByteArray::number(kConversionTime.count() / 1000.0) +
                              "\nprintf '%%PDF-1.4\\n' > \"$2\"\n" + "echo ended >> '" +
                              record_.toUtf8() + "'\n";
    QFile ps2pdf(tools_.filePath("ps2pdf"));
    QVERIFY(ps2pdf.open(QIODevice::WriteOnly));
    ps2pdf.write(script);
    ps2pdf.close();
    ps2pdf.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(tools_.path()) + ":" + qgetenv("PATH"));
  }

  void init() {
    out_ = std::make_unique<QTemporaryDir>();
    QFile::remove(record_);
  }

  void answersThePingWhileConverting() {
    auto window = ShowWindow();
    QVERIFY(window != nullptr);
    TestDesktop desktop(window->winId());
    desktop.StartPinging(kPingInterval, kAnswerLimit * 3, [&] { return Converting(record_); });
    QVERIFY(SendJob(*window, "%!PS\n"));
    QVERIFY(PumpUntil([&] { return !window->Spool().LogText().empty(); },
                      kConversionTime + std::chrono::seconds(20)));
    const std::vector<TestDesktop::Ping> pings = desktop.Stop();

    QCOMPARE(ReadRecord(record_), (QStringList{"started", "ended"}));
    int during = 0;
    milliseconds slowest{0};
    for (std::size_t i = 0; i < pings.size(); ++i) {
      slowest = std::max(slowest, pings[i].answer);
      QVERIFY2(pings[i].answered && pings[i].answer < kAnswerLimit,
               qPrintable(QString("ping %1 %2 %3 ms")
                              .arg(i + 1)
                              .arg(pings[i].answered ? "answered after" : "not answered within")
                              .arg(pings[i].answer.count())));
      if (pings[i].marked) ++during;  // sent while the converter ran
    }
    qInfo("%d pings, %d of them during the conversion; the slowest answer took %d ms",
          int(pings.size()), during, int(slowest.count()));
    // Most of the conversion was pinged.
    QVERIFY2(during >= kConversionTime / kPingInterval / 2, qPrintable(QString::number(during)));
    QCOMPARE(OutputFiles().size(), 1);
    QVERIFY(OutputFiles()[0].endsWith(".pdf"));
  }

  void wayOutDuringAConversion_data() {
    QTest::addColumn<QString>("way");
    // With a collected job finished by "Output to File"; otherwise a job finished as its client
    // closes the connection.
    QTest::addColumn<bool>("collected");
    for (const bool collected : {true, false}) {
      const QByteArray tag = collected ? ", collected job" : ", single job";
      QTest::newRow("close from the desktop" + tag) << "desktop" << collected;
      QTest::newRow("exit button" + tag) << "exit" << collected;
    }
  }
  void wayOutDuringAConversion() {
    QFETCH(QString, way);
    QFETCH(bool, collected);
    auto window = ShowWindow();
    QVERIFY(window != nullptr);
    // What the converter had done when the window went.
    QStringList record_at_end;
    int ends = 0;
    connect(window.get(), &QDialog::finished, [&] {
      record_at_end = ReadRecord(record_);
      ++ends;
    });

    TestDesktop desktop(window->winId());
    QTimer exit_click;
    if (way == "desktop") {
      desktop.CloseWhen([&] { return Converting(record_); });
    } else {
      // Clicks the exit button from inside the conversion's wait, as soon as it runs.
      QObject::connect(&exit_click, &QTimer::timeout, [&] {
        if (!Converting(record_)) return;
        exit_click.stop();
        QTest::mouseClick(window->Control(kIdExit), Qt::LeftButton);
      });
      exit_click.start(20);
    }

    if (collected) {
      QTest::mouseClick(window->Control(kIdMultiJob), Qt::LeftButton);
      QVERIFY(SendJob(*window, "%!PS\n% one\n"));
      QVERIFY(SendJob(*window, "% two\n"));
      QTest::mouseClick(window->Control(kIdOutput), Qt::LeftButton);
    } else {
      QVERIFY(SendJob(*window, "%!PS\n"));
    }
    QVERIFY(PumpUntil([&] { return !window->isVisible(); },
                      kConversionTime + std::chrono::seconds(20)));
    desktop.Stop();

    QCOMPARE(ends, 1);
    QCOMPARE(record_at_end, (QStringList{"started", "ended"}));
    QCOMPARE(window->result(), int(QDialog::Rejected));
    QCOMPARE(QString::fromStdString(window->Spool().LogText()).count("\r\n"), 1);
    QCOMPARE(OutputFiles().size(), 1);
    QVERIFY(OutputFiles()[0].endsWith(".pdf"));
    window.reset();
    QCOMPARE(ReadRecord(record_), (QStringList{"started", "ended"}));
  }
};

}  // namespace veltrani

int main(int argc, char** argv) {
  platform::testing::TestXServer server;
  if (!server.running()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  qputenv("DISPLAY", QByteArray::fromStdString(server.name()));
  qputenv("QT_QPA_PLATFORM", "xcb");
  return veltrani::RunWindowTests<veltrani::VeltraniWindowTest>(argc, argv);
}

#include "veltrani_window_test.moc"
