// The server window on the offscreen platform, with a fake converter and a free port.
#include "server/veltrani_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "platform/fake_process.h"
#include "server/about_dlg.h"
#include "server/test_client.h"
#include "server/veltrani_app.h"
#include "server/window_test_support.h"

namespace veltrani {
namespace {

// An unreadable or missing file gives an empty array, so a comparison against expected bytes fails
// plainly rather than stopping the test.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder the window falls back to when no usable folder is stored; the start-up tests expect
// it in the folder field, in OutputFolder() and written back to the settings file.
QString DefaultFolder() {
  return QDir::homePath() + "/pdf_buff";
}

// Runs `step` every 10 ms while a modal loop runs, until it returns true or 10 s have passed;
// then closes whatever modal window is open, so that a failing test cannot hang.
class ModalDriver {
 public:
  // The timer starts here, so the driver must be built before the call that opens the modal loop.
  // Its timeouts then fire inside that loop, and closing the active modal widget ends the loop so
  // that the opening call returns.
  explicit ModalDriver(std::function<bool()> step) : step_(std::move(step)) {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // Keeps polling while the step is false and the clock is under 10000 ms. The first tick that
      // returns true, or the first after 10 s, stops the timer for good.
      if (!step_() && clock_.elapsed() < 10000) return;
      timer_.stop();
      // If no modal window is open at that moment, nothing is closed and the driver stays idle.
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    timer_.start(10);
  }

 private:
  // Called from the timer on the GUI thread, so it may touch widgets and the window under test.
  std::function<bool()> step_;
  QTimer timer_;
  // Measures from construction, not from the moment the modal window appears.
  QElapsedTimer clock_;
};

}  // namespace

// Each slot builds its own window. init() runs before every slot and clears the fake runner and
// the settings file, so every test starts with no stored folder and no recorded conversions.
class VeltraniDlgTest : public QObject {
  Q_OBJECT

 private:
  // Port 0 lets the listener take any free port, which tests read back through Listener().Port().
  // A zero wait removes the pauses around each conversion so that tests do not sleep.
  std::unique_ptr<CveltraniDlg> MakeWindow(FolderChooser chooser = {}) {
    return std::make_unique<CveltraniDlg>(
        runner_, ServerOptions{.listener = {.port = 0}, .wait = {}}, std::move(chooser));
  }
  // A shown window whose stored output folder is `out`.
  std::unique_ptr<CveltraniDlg> ShowWindowWritingTo(const QTemporaryDir& out) {
    // Written before the window is made, because construction reads the stored folder. qFail
    // records the failure, but the window is still made.
    if (!WriteSettingsFile("[Search]\npdfBuff=" + out.path().toUtf8() + "\n")) {
      QTest::qFail("the settings file cannot be written", __FILE__, __LINE__);
    }
    auto window = MakeWindow();
    window->show();
    return window;
  }
  template <typename T>
  static T* Control(const CveltraniDlg& window, int id) {
    return qobject_cast<T*>(window.Control(id));
  }
  // One job, sent whole; returns once its close has been handled.
  static void SendJob(CveltraniDlg& window, const std::string& bytes) {
    // A failing QCOMPARE or QVERIFY here returns from this helper only. The failure is recorded,
    // and the calling test goes on.
    TestClient client;
    QCOMPARE(client.Connect(window.Listener().Port()), 0);
    QVERIFY(client.Send(bytes));
    QVERIFY(client.EndJob());
    QCOMPARE(window.Listener().State(), ListenerState::kListening);
  }

  // Records every conversion request. Tests count requests, read argv[1] as the job file's path,
  // and set on_run to act while a conversion is under way.
  platform::FakeProcessRunner runner_;

 private slots:
  void init() {
    // Assigning a fresh runner drops the requests and any on_run hook left by the previous test.
    runner_ = {};
    QFile::remove(SettingsFile());
  }

  // With no settings file, the window shows the default folder and writes it in the same
  // "[Search]" form that it reads. The output button starts disabled because the check box starts
  // unchecked.
  void startUpWithoutStoredFolder() {
    auto window = MakeWindow();
    QCOMPARE(Control<QLineEdit>(*window, kIdFolder)->text(), DefaultFolder());
    QCOMPARE(window->OutputFolder(), DefaultFolder().toStdString());
    QCOMPARE(ReadAll(SettingsFile()), "[Search]\npdfBuff=" + DefaultFolder().toUtf8() + "\n");
    QCOMPARE(Control<QLineEdit>(*window, kIdStatus)->text(), QString("Wait"));
    QCOMPARE(Control<QPlainTextEdit>(*window, kIdLog)->toPlainText(), QString());
    QVERIFY(!Control<QCheckBox>(*window, kIdMultiJob)->isChecked());
    QVERIFY(!Control<QPushButton>(*window, kIdOutput)->isEnabled());
    QCOMPARE(window->focusWidget(), window->Control(kIdLog));
    QCOMPARE(window->windowTitle(), QString("veltrani"));
    QCOMPARE(window->Listener().State(), ListenerState::kListening);
    // The default folder is made at the first start.
    QVERIFY(QFileInfo(DefaultFolder()).isDir());
  }

  // Columns: the stored file's bytes, the folder expected in the window, and whether start-up
  // rewrote the file. Blanks around the value are dropped, a trailing slash is kept, and commas
  // stay part of the folder. A ';' note is dropped and quotes are stripped. A pdfBuff outside
  // [Search] is ignored. An empty value, or no key, falls back to the default and rewrites the
  // file.
  void startUpWithStoredFolder_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("folder") << QByteArray("[Search]\npdfBuff = /srv/jobs\n") << "/srv/jobs"
                            << false;
    QTest::newRow("missing folder, blanks and Japanese")
        << QByteArray("[Search]\npdfBuff = /no/such place/日本語/\n") << "/no/such place/日本語/"
        << false;
    QTest::newRow("commas") << QByteArray("[Search]\npdfBuff=/srv/scans,2024\n")
                            << "/srv/scans,2024" << false;
    QTest::newRow("commas with blanks, CR LF and a comment")
        << QByteArray("[Other]\r\npdfBuff=/x\r\n[Search]\r\npdfBuff = /srv/a , b,c ;note\r\n")
        << "/srv/a , b,c" << false;
    QTest::newRow("commas in quotes")
        << QByteArray("[Search]\npdfBuff=\"/srv/a, b\"\n") << "/srv/a, b" << false;
    QTest::newRow("empty value") << QByteArray("[Search]\npdfBuff=\n") << DefaultFolder() << true;
    QTest::newRow("other keys only")
        << QByteArray("[Other]\npdfBuff=/x\n") << DefaultFolder() << true;
  }
  void startUpWithStoredFolder() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    QFETCH(bool, rewritten);
    QVERIFY(WriteSettingsFile(stored));
    auto window = MakeWindow();
    QCOMPARE(Control<QLineEdit>(*window, kIdFolder)->text(), shown);
    QCOMPARE(window->OutputFolder(), shown.toStdString());
    // Comparing the bytes shows whether start-up wrote the file. A fresh OutputFolderSetting then
    // reads back the same folder that the window shows.
    QCOMPARE(ReadAll(SettingsFile()) != stored, rewritten);
    QCOMPARE(OutputFolderSetting().Read(), shown);
    // A folder the user chose is never made.
    if (shown != DefaultFolder()) QVERIFY(!QFileInfo::exists(shown));
  }

  // The odd folder name holds a comma, a semicolon, an equals sign, quotes and a hash. It must
  // survive the settings file's round trip to the next start.
  void browse() {
    QTemporaryDir chosen;
    const QString odd = chosen.path() + "/a, b;c=\"d\" #e";
    QVERIFY(QDir().mkpath(odd));
    // A stand-in chooser: a plain window that the test closes (a cancel) or answers through the
    // callback it was given.
    QStringList initials;
    FolderChosen answer;
    // The chooser records each initial folder and keeps the callback, so the test can answer
    // later. WA_DeleteOnClose makes closing it delete the widget, which the window's QPointer then
    // sees as null.
    auto window = MakeWindow([&](const QString& initial, FolderChosen chosen) {
      initials << initial;
      answer = std::move(chosen);
      auto* chooser = new QWidget;
      chooser->setAttribute(Qt::WA_DeleteOnClose);
      chooser->show();
      return chooser;
    });
    window->show();
    auto* browse = Control<QPushButton>(*window, kIdBrowse);
    const QByteArray before = ReadAll(SettingsFile());

    QTest::mouseClick(browse, Qt::LeftButton);
    QPointer<QWidget> first = window->OpenChooser();
    QVERIFY(first != nullptr);
    QTest::mouseClick(browse, Qt::LeftButton);  // one chooser at a time
    QCOMPARE(window->OpenChooser(), first.data());
    first->close();  // cancelled: nothing changes
    // Deletion on close is deferred to the event loop, so the check must retry until the pointer
    // clears.
    QTRY_VERIFY(first == nullptr);
    QCOMPARE(window->OpenChooser(), nullptr);
    QCOMPARE(Control<QLineEdit>(*window, kIdFolder)->text(), DefaultFolder());
    QCOMPARE(ReadAll(SettingsFile()), before);

    QTest::mouseClick(browse, Qt::LeftButton);
    // Answering before the close stores the choice. Closing the chooser afterwards does not undo
    // it.
    answer(chosen.path());
    window->OpenChooser()->close();
    QCOMPARE(Control<QLineEdit>(*window, kIdFolder)->text(), chosen.path());
    QCOMPARE(OutputFolderSetting().Read(), chosen.path());
    SendJob(*window, "%!PS\n");  // the next job is made in the chosen folder
    QCOMPARE(runner_.requests.size(), 1u);
    QVERIFY(
        runner_.requests[0].argv.at(1).starts_with(chosen.path().toStdString() + "/127.0.0.1_"));

    QTest::mouseClick(browse, Qt::LeftButton);
    answer(odd);
    // The first two opens start at the default folder and the third at the folder then chosen.
    // Each open starts at the current output folder.
    QCOMPARE(initials, (QStringList{DefaultFolder(), DefaultFolder(), chosen.path()}));
    // A chooser still open when the window goes goes with it.
    QPointer<QWidget> last = window->OpenChooser();
    // No event loop runs between the reset and the check, so the open chooser is deleted while the
    // window is destroyed, not later.
    window.reset();
    QVERIFY(last == nullptr);
    // The next start shows the last choice.
    window = MakeWindow();
    QCOMPARE(Control<QLineEdit>(*window, kIdFolder)->text(), odd);
  }

  // The platform's chooser: no owner, not modal, so the window stays usable while it is open.
  void chooserLeavesTheWindowUsable() {
    QTemporaryDir out;
    QTemporaryDir chosen;
    auto window = ShowWindowWritingTo(out);
    auto* browse = Control<QPushButton>(*window, kIdBrowse);
    QTest::mouseClick(browse, Qt::LeftButton);
    auto* chooser = qobject_cast<QFileDialog*>(window->OpenChooser());
    QVERIFY(chooser != nullptr);
    QVERIFY(chooser->isVisible());
    QCOMPARE(chooser->windowTitle(), QString::fromUtf8("フォルダーを選択して下さい:"));
    QCOMPARE(chooser->parentWidget(), nullptr);
    QCOMPARE(chooser->windowModality(), Qt::NonModal);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
    QVERIFY(chooser->testOption(QFileDialog::ShowDirsOnly));
    QCOMPARE(QDir(chooser->directory()), QDir(out.path()));

    // Jobs and the window's own controls go on meanwhile.
    SendJob(*window, "%!PS\n");
    QCOMPARE(runner_.requests.size(), 1u);
    QTest::mouseClick(Control<QCheckBox>(*window, kIdMultiJob), Qt::LeftButton);
    QVERIFY(Control<QPushButton>(*window, kIdOutput)->isEnabled());

    QPointer<QFileDialog> open = chooser;
    chooser->setDirectory(chosen.path());
    // QFileDialog's accept override is not public, so the call goes through QDialog. Virtual
    // dispatch still runs the file dialog's accept, and the folder field changes at once.
    static_cast<QDialog*>(chooser)->accept();  // the OK button
    QCOMPARE(Control<QLineEdit>(*window, kIdFolder)->text(), chosen.path());
    QCOMPARE(OutputFolderSetting().Read(), chosen.path());
    QTRY_VERIFY(open == nullptr);

    // Leaving the window closes an open chooser without a choice.
    QTest::mouseClick(browse, Qt::LeftButton);
    open = qobject_cast<QFileDialog*>(window->OpenChooser());
    QVERIFY(open != nullptr);
    // Leaving the window closes the chooser without an answer. The stored folder therefore stays
    // the one accepted earlier.
    QTest::mouseClick(window->Control(kIdExit), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    QTRY_VERIFY(open == nullptr);
    QCOMPARE(OutputFolderSetting().Read(), chosen.path());
  }

  void checkBoxFlipsOutputButton() {
    auto window = MakeWindow();
    window->show();
    auto* check = Control<QCheckBox>(*window, kIdMultiJob);
    auto* output = Control<QPushButton>(*window, kIdOutput);
    // Three clicks give checked, unchecked, checked. The output button's enabled state follows the
    // check box each time. The Space key toggles it as well.
    for (const bool checked : {true, false, true}) {
      QTest::mouseClick(check, Qt::LeftButton);
      QCOMPARE(check->isChecked(), checked);
      QCOMPARE(output->isEnabled(), checked);
    }
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    QVERIFY(!check->isChecked());
    QVERIFY(!output->isEnabled());
  }

  // With the box checked, jobs are collected and nothing is converted until "Output to File" is
  // clicked. The first click has nothing collected and does nothing. The two jobs become one
  // conversion, and the repeated click finds nothing left.
  void outputToFile() {
    QTemporaryDir out;
    auto window = ShowWindowWritingTo(out);
    QTest::mouseClick(Control<QCheckBox>(*window, kIdMultiJob), Qt::LeftButton);
    auto* output = Control<QPushButton>(*window, kIdOutput);
    QTest::mouseClick(output, Qt::LeftButton);  // nothing collected: nothing happens
    QVERIFY(runner_.requests.empty());
    SendJob(*window, "one");
    SendJob(*window, "two");
    QVERIFY(runner_.requests.empty());
    QTest::mouseClick(output, Qt::LeftButton);
    QTest::mouseClick(output, Qt::LeftButton);
    QCOMPARE(runner_.requests.size(), 1u);
    const QString log = Control<QPlainTextEdit>(*window, kIdLog)->toPlainText();
    QVERIFY(log.startsWith("127.0.0.1_") && log.endsWith(".pdf\n"));
    QCOMPARE(log.count('\n'), 1);
    // The log field ends its line with "\n", while the spool's log text ends with "\r\n".
    // chopped(1) removes the field's newline before the spool's ending is added back.
    QCOMPARE(window->Spool().LogText(), log.chopped(1).toStdString() + "\r\n");
  }

  // The second client, connecting while the first is still being received, waits. Its bytes are
  // appended after everything the first sent, and the collection is named after the first client's
  // address.
  void clientThatWaitsJoinsTheCollection() {
    QTemporaryDir out;
    auto window = ShowWindowWritingTo(out);
    QTest::mouseClick(Control<QCheckBox>(*window, kIdMultiJob), Qt::LeftButton);
    TestClient first;
    QCOMPARE(first.Connect(window->Listener().Port(), "127.0.0.2"), 0);
    QVERIFY(first.Send("first,"));
    QTRY_COMPARE(Control<QLineEdit>(*window, kIdStatus)->text(), QString("Now receiving"));
    // Connects while the first is being received: it waits, and is taken after it.
    TestClient second;
    QCOMPARE(second.Connect(window->Listener().Port(), "127.0.0.3"), 0);
    QVERIFY(second.Send("second"));
    second.HalfClose();
    QVERIFY(first.Send("still first,"));
    QVERIFY(first.EndJob());
    QVERIFY(second.WaitForClose());
    QCOMPARE(second.close_error(), 0);
    QTRY_COMPARE(window->Listener().State(), ListenerState::kListening);
    QVERIFY(runner_.requests.empty());
    // Checks the job file's contents at conversion time, while the file still exists.
    runner_.on_run = [](const platform::ProcessRequest& request, platform::ProcessResult&) {
      QCOMPARE(ReadAll(QString::fromStdString(request.argv.at(1))),
               QByteArray("first,still first,second"));
    };
    QTest::mouseClick(Control<QPushButton>(*window, kIdOutput), Qt::LeftButton);
    QCOMPARE(runner_.requests.size(), 1u);
    QVERIFY(Control<QPlainTextEdit>(*window, kIdLog)->toPlainText().startsWith("127.0.0.2_"));
  }

  // Asks for a way out as the user would: "exit", "esc", "close", "enter" (on the check box),
  // "enter status" (in the status field, from the keypad).
  static void AskForWayOut(CveltraniDlg& window, const QString& way) {
    if (way == "exit") {
      QTest::mouseClick(window.Control(kIdExit), Qt::LeftButton);
    } else if (way == "esc") {
      QTest::keyClick(window.Control(kIdLog), Qt::Key_Escape);
    } else if (way == "close") {
      window.close();
    } else if (way == "enter") {
      window.Control(kIdMultiJob)->setFocus();
      QTest::keyClick(window.Control(kIdMultiJob), Qt::Key_Return);
    } else {
      QTest::keyClick(window.Control(kIdStatus), Qt::Key_Enter, Qt::KeypadModifier);
    }
  }

  // Twenty rows: five ways, with or without a collected job, each asked for either before any
  // finishing or during one.
  void waysOut_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("collected");
    // Asked for while a job is being finished: by "Output to File" for a collected job, by the
    // client's close otherwise.
    QTest::addColumn<bool>("during");
    QTest::addColumn<int>("result");
    const int cancel = QDialog::Rejected;
    const int ok = QDialog::Accepted;
    for (const bool during : {false, true}) {
      for (const bool collected : {true, false}) {
        const QByteArray tag = QByteArray(collected ? " with a collected job" : " without a job") +
                               (during ? ", while it is finished" : "");
        QTest::newRow("exit button" + tag) << "exit" << collected << during << cancel;
        QTest::newRow("Esc" + tag) << "esc" << collected << during << cancel;
        QTest::newRow("close button" + tag) << "close" << collected << during << cancel;
        QTest::newRow("Enter on the check box" + tag) << "enter" << collected << during << ok;
        QTest::newRow("Enter in the status field" + tag)
            << "enter status" << collected << during << ok;
      }
    }
  }
  // The check box is clicked first, so a sent job is collected and leaves its job file open. In
  // the "during" rows, on_run asks for the way out from inside the conversion and records whether
  // a finishing was under way and whether the window was still shown.
  void waysOut() {
    QFETCH(QString, way);
    QFETCH(bool, collected);
    QFETCH(bool, during);
    QFETCH(int, result);
    QTemporaryDir out;
    auto window = ShowWindowWritingTo(out);
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QSignalSpy finished(window.get(), &QDialog::finished);
    auto* check = Control<QCheckBox>(*window, kIdMultiJob);
    QTest::mouseClick(check, Qt::LeftButton);
    if (collected) SendJob(*window, "collected");
    QCOMPARE(window->Spool().IsJobFileOpen(), collected);

    if (during) {
      bool finishing = false;
      bool stayed = false;
      runner_.on_run = [&](const platform::ProcessRequest&, platform::ProcessResult&) {
        finishing = window->Spool().IsFinishing();
        AskForWayOut(*window, way);
        stayed = window->isVisible();
      };
      if (collected) {
        QTest::mouseClick(window->Control(kIdOutput), Qt::LeftButton);
      } else {
        // Unchecking the box makes the next job convert as its client closes, so a finishing is
        // under way without a collected job.
        QTest::mouseClick(check, Qt::LeftButton);
        SendJob(*window, "finished by its close");
      }
      QVERIFY(finishing);
      QVERIFY(stayed);  // put off until the job is finished
      QVERIFY(!window->Spool().IsFinishing());
      // The put-off way out runs from the window's polling timer, so the check waits for the event
      // loop.
      QTRY_VERIFY(!window->isVisible());
    } else {
      AskForWayOut(*window, way);
      QVERIFY(!window->isVisible());
    }
    QCOMPARE(window->result(), result);
    QCOMPARE(finished.size(), 1);
    // A way out with a collected job converts it, so a single request is expected whenever a job
    // was collected or finished during the way out. With neither, nothing is converted.
    QCOMPARE(runner_.requests.size(), collected || during ? 1u : 0u);
    QCOMPARE(window->Spool().IsJobFileOpen(), false);
    // No job file is left; a converted one left its PDF.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(),
             collected || during ? 1 : 0);
    QCOMPARE(QDir(out.path()).entryList({"*.ps"}, QDir::Files | QDir::Hidden).size(), 0);
    QCOMPARE(window->Spool().LogText().empty(), !collected && !during);
  }

  // Without the check box, a job still being received when the window goes is not converted. Its
  // partial bytes stay as the only file in the output folder.
  void leavingWhileAClientSendsKeepsItsJob() {
    QTemporaryDir out;
    auto window = ShowWindowWritingTo(out);
    TestClient client;
    QCOMPARE(client.Connect(window->Listener().Port()), 0);
    QVERIFY(client.Send("unfinished"));
    QVERIFY(PumpUntil(
        [&] { return Control<QLineEdit>(*window, kIdStatus)->text() == "Now receiving"; }));
    QTest::mouseClick(window->Control(kIdExit), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    window.reset();
    QVERIFY(runner_.requests.empty());
    const QStringList left = QDir(out.path()).entryList(QDir::Files);
    QCOMPARE(left.size(), 1);
    QCOMPARE(ReadAll(out.filePath(left[0])), QByteArray("unfinished"));
  }

  // The kind is carried as an int and cast back in the test. The id decides first: kNoId and the
  // check box are black on the background whatever kind is asked. The folder field asked as static
  // keeps the platform's colours, so a static kind alone does not bring the background.
  void colourRule_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("onBackground");
    QTest::addColumn<QColor>("text");
    const auto k = [](ColourRequest r) { return static_cast<int>(r); };
    QTest::newRow("label") << kNoId << k(ColourRequest::kStatic) << true << QColor(Qt::black);
    QTest::newRow("unnumbered, any kind")
        << kNoId << k(ColourRequest::kButton) << true << QColor(Qt::black);
    QTest::newRow("check box") << kIdMultiJob << k(ColourRequest::kStatic) << true
                               << QColor(Qt::black);
    QTest::newRow("check box as button")
        << kIdMultiJob << k(ColourRequest::kButton) << true << QColor(Qt::black);
    QTest::newRow("window") << 0 << k(ColourRequest::kDialog) << true << QColor(Qt::black);
    QTest::newRow("exit button") << kIdExit << k(ColourRequest::kButton) << true << QColor(Qt::red);
    QTest::newRow("output button")
        << kIdOutput << k(ColourRequest::kButton) << true << QColor(Qt::red);
    QTest::newRow("log field") << kIdLog << k(ColourRequest::kEdit) << false << QColor();
    QTest::newRow("status field") << kIdStatus << k(ColourRequest::kEdit) << false << QColor();
    QTest::newRow("folder field as static")
        << kIdFolder << k(ColourRequest::kStatic) << false << QColor();
  }
  // The text colour is compared only for controls on the background, since the other controls keep
  // the platform's colours.
  void colourRule() {
    QFETCH(int, id);
    QFETCH(int, kind);
    QFETCH(bool, onBackground);
    QFETCH(QColor, text);
    const ControlColours colours = ColourRule(id, static_cast<ColourRequest>(kind));
    QCOMPARE(colours.on_background, onBackground);
    if (onBackground) QCOMPARE(colours.text, text);
  }

  // autoFillBackground is needed for the window's palette colour to be painted. The browse button
  // is red like the exit button, being a push button. The red is checked only for the active
  // group, and the disabled output button keeps the platform's disabled text.
  void coloursOfTheWindow() {
    auto window = MakeWindow();
    const QPalette platform = QGuiApplication::palette();
    QCOMPARE(window->palette().color(QPalette::Window), QColor(176, 255, 176));
    QVERIFY(window->autoFillBackground());
    for (const int id : {kNoId, kIdMultiJob}) {
      QCOMPARE(window->Control(id)->palette().color(QPalette::WindowText), QColor(Qt::black));
    }
    for (const int id : {kIdExit, kIdBrowse}) {
      QCOMPARE(window->Control(id)->palette().color(QPalette::Active, QPalette::ButtonText),
               QColor(Qt::red));
    }
    // Disabled, the output button shows the platform's disabled text.
    QCOMPARE(window->Control(kIdOutput)->palette().color(QPalette::Disabled, QPalette::ButtonText),
             platform.color(QPalette::Disabled, QPalette::ButtonText));
    for (const int id : {kIdLog, kIdFolder, kIdStatus}) {
      for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Text}) {
        QCOMPARE(window->Control(id)->palette().color(role), platform.color(role));
      }
    }
  }

  // The context menu holds exactly one entry. The about dialog is only constructed here, not run.
  // Labels with empty text are skipped, so just the two texts are compared.
  void aboutBox() {
    auto window = MakeWindow();
    const QList<QAction*> entries = window->ContextMenu()->actions();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0]->text(), QString("バージョン情報 veltrani(&A)..."));

    CAboutDlg about(window.get());
    QCOMPARE(about.windowTitle(), QString("バージョン情報 veltrani"));
    QStringList texts;
    for (const QLabel* label : about.findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) texts << label->text();
    }
    QCOMPARE(texts, (QStringList{"veltrani, Version 1.0", QString::fromUtf8(kNoticeText)}));
    const QList<QPushButton*> buttons = about.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0]->text(), QString("OK"));
  }

  // A box or the about box runs its own event loop, in which jobs go on.
  void jobsGoOnWhileABoxIsOpen_data() {
    // BoxIcon kNone shows no icon, kWarning a warning, and kStop a critical icon. Each box offers
    // only an OK button.
    QTest::addColumn<int>("box");  // -1: the about box; otherwise a BoxIcon
    QTest::addColumn<int>("icon");
    QTest::newRow("about box") << -1 << 0;
    QTest::newRow("box without icon")
        << static_cast<int>(BoxIcon::kNone) << static_cast<int>(QMessageBox::NoIcon);
    QTest::newRow("warning box") << static_cast<int>(BoxIcon::kWarning)
                                 << static_cast<int>(QMessageBox::Warning);
    QTest::newRow("stop box") << static_cast<int>(BoxIcon::kStop)
                              << static_cast<int>(QMessageBox::Critical);
  }
  void jobsGoOnWhileABoxIsOpen() {
    QFETCH(int, box);
    QFETCH(int, icon);
    QTemporaryDir out;
    auto window = ShowWindowWritingTo(out);
    TestClient client;
    // What the open box shows, taken while it is open.
    QString kind, text, title;
    QWidget* parent = nullptr;
    int shown_icon = -1;
    QMessageBox::StandardButtons buttons;
    ModalDriver driver([&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return false;
      if (kind.isEmpty()) {
        kind = modal->metaObject()->className();
        title = modal->windowTitle();
        parent = modal->parentWidget();
        if (auto* message = qobject_cast<QMessageBox*>(modal)) {
          text = message->text();
          shown_icon = message->icon();
          buttons = message->standardButtons();
        }
        // If the client cannot connect or send, returning true closes the box at once, and the
        // request count below then fails.
        if (client.Connect(window->Listener().Port()) != 0 || !client.Send("%!PS\n")) return true;
        client.Close();
      }
      return !window->Spool().LogText().empty();
    });
    if (box < 0) {
      window->ContextMenu()->actions().at(0)->trigger();
    } else {
      window->ShowMessageBox("Socket() failed", "Error", static_cast<BoxIcon>(box));
    }
    // ShowMessageBox and the triggered entry return only after the box has closed, so the job was
    // converted while it was open.
    QCOMPARE(runner_.requests.size(), 1u);
    QVERIFY(window->Spool().LogText().ends_with(".pdf\r\n"));
    QCOMPARE(parent, window.get());
    if (box < 0) {
      QCOMPARE(kind, QString("veltrani::CAboutDlg"));
      QCOMPARE(title, QString("バージョン情報 veltrani"));
    } else {
      QCOMPARE(kind, QString("QMessageBox"));
      QCOMPARE(text, QString("Socket() failed"));
      QCOMPARE(title, QString("Error"));
      QCOMPARE(shown_icon, icon);
      QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
  }

  // Only plain digits in 1..65535 are a port. 0 and 65536 are out of range. A sign, a trailing
  // blank or the six-character "000080" are all refused.
  void portFromTheEnvironment_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");  // 0: not a port
    QTest::newRow("9100") << "9100" << 9100;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("65535") << "65535" << 65535;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("65536") << "65536" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("sign") << "+80" << 0;
    QTest::newRow("blank") << "80 " << 0;
    QTest::newRow("long") << "000080" << 0;
    QTest::newRow("word") << "http" << 0;
  }
  void portFromTheEnvironment() {
    QFETCH(QString, text);
    QFETCH(int, port);
    // value_or(0) turns a refused text into 0. The text "0" gives 0 as well, since it is not a
    // port.
    QCOMPARE(static_cast<int>(ParsePort(text.toStdString()).value_or(0)), port);
  }
};

}  // namespace veltrani

// The offscreen platform lets the tests run without a display. A platform already set in the
// environment is kept.
int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return veltrani::RunWindowTests<veltrani::VeltraniDlgTest>(argc, argv);
}

#include "veltrani_dlg_test.moc"
