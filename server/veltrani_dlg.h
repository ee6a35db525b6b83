#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/process.h"
#include "server/job_listener.h"
#include "server/job_spool.h"
#include "server/my_file.h"
#include "server/output_folder_setting.h"
#include "server/server_window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace veltrani {

// Control ids of the window; the two unnumbered statics (banner and folder label) share kNoId.
inline constexpr int kNoId = -1;
inline constexpr int kIdOk = 1;
inline constexpr int kIdExit = 2;
inline constexpr int kIdLog = 1000;
inline constexpr int kIdFolder = 1001;
inline constexpr int kIdBrowse = 1002;
inline constexpr int kIdMultiJob = 1003;
inline constexpr int kIdOutput = 1004;
inline constexpr int kIdStatus = 1005;

inline constexpr char kAboutEntry[] = "バージョン情報 veltrani(&A)...";
inline const QColor kBackgroundColour(176, 255, 176);

// What a colour request is for: the window's own background, a push button, a static control
// (labels, the picture and the check box) or an edit field.
enum class ColourRequest { kDialog, kButton, kStatic, kEdit };

struct ControlColours {
  // The pale green background with the text drawn on it in `text`; otherwise the platform's own
  // colours are kept.
  bool on_background = false;
  QColor text;
};

// The colour rule: the id decides first (label, picture and check box: black on the background),
// then the kind (window: black; push buttons: red); everything else keeps the platform's colours.
ControlColours ColourRule(int control_id, ColourRequest kind);

struct ServerOptions {
  // The port, the idle limit and how often the listener tries again.
  ListenerOptions listener;
  // Each of the two waits around a conversion.
  std::chrono::milliseconds wait{1000};
};

// Opens a folder chooser at a folder without waiting for the choice and returns its window, which
// deletes itself when it closes; `chosen` is called when the user accepts a folder.
using FolderChooser = std::function<QWidget*(const QString& initial_folder, FolderChosen chosen)>;

// The server window: shows the listener's state and the log of PDF names, holds the output
// folder and forwards the user's actions. The listener and the spool live as long as it does.
class CveltraniDlg : public QDialog, public ServerWindow {
  Q_OBJECT

 public:
  explicit CveltraniDlg(platform::ProcessRunner& runner, ServerOptions options = {},
                        FolderChooser chooser = {});
  // Finishes a collected job, as a way out does. Not to be destroyed (nor deleteLater()) by a
  // handler that runs during a job's finishing (Spool().IsFinishing()): the finishing would go on
  // in a destroyed window. The ways out are what such handlers use.
  ~CveltraniDlg() override;

  // What the listener and the spool use.
  std::string OutputFolder() const override;
  void SetStatusText(const std::string& text) override;
  void SetLogText(const std::string& text) override;
  bool MultiJobChecked() const override;
  void ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon) override;

  // The user's actions.
  void OnBrowse();
  void OnMultiJob();
  void OnOutputToFile();
  void OnAbout();

  // Leaving: every way out finishes a collected job once (see ExitTestHolds). A way out asked for
  // while a job is being finished takes effect once it is finished.
  void reject() override;          // the exit button, Esc, and the close below
  void done(int result) override;  // reached on every way out, the Enter key's included

  JobListener& Listener() { return listener_; }
  JobSpool& Spool() { return spool_; }
  QMenu* ContextMenu() const { return context_menu_; }
  // The open folder chooser, or null.
  QWidget* OpenChooser() const { return chooser_window_; }
  // The control with that id (kNoId: the folder label).
  QWidget* Control(int id) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildControls();
  void ApplyColourRule();
  void OnInitDialog();
  // A collected job is open: the multi-job check box is checked and a job file is open.
  bool ExitTestHolds() const;
  void OnFolderChosen(const QString& folder);
  // Runs the way out that was put off while a job was being finished, once it is finished.
  void OnPendingWayOut();

  FolderChooser chooser_;
  QPointer<QWidget> chooser_window_;
  // Looks every few milliseconds whether a put-off way out can take effect; runs only while one
  // is waiting.
  QTimer* pending_way_out_ = nullptr;
  int pending_result_ = Rejected;
  OutputFolderSetting setting_;
  QString output_folder_;
  QPushButton* ok_button_ = nullptr;
  QPushButton* exit_button_ = nullptr;
  QLabel* banner_ = nullptr;
  QPlainTextEdit* log_field_ = nullptr;
  QLineEdit* folder_field_ = nullptr;
  QLabel* folder_label_ = nullptr;
  QPushButton* browse_button_ = nullptr;
  QCheckBox* multi_job_ = nullptr;
  QPushButton* output_button_ = nullptr;
  QLineEdit* status_field_ = nullptr;
  QMenu* context_menu_ = nullptr;
  JobSpool spool_;
  JobListener listener_;
};

}  // namespace veltrani
