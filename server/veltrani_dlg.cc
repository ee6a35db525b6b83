#include "server/veltrani_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "server/about_dlg.h"
#include "server/dialog_units.h"
#include "server/live_wait.h"

namespace veltrani {
namespace {

QString FromLocal(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::Icon MessageBoxIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kWarning:
      return QMessageBox::Warning;
    case BoxIcon::kStop:
      return QMessageBox::Critical;
    case BoxIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

// How often a way out put off during a job's finishing looks whether the job is finished.
constexpr int kPendingWayOutLookMs = 20;

QWidget* ChooseWithTheChooser(const QString& initial_folder, FolderChosen chosen) {
  CMyFile file;
  return file.SelectFolder(initial_folder, std::move(chosen));
}

// Widens a text control whose text the font draws wider than its place in the layout, up to the
// next control on its right, so that the text is not cut off.
void WidenToText(QWidget* control, int right_limit) {
  QRect place = control->geometry();
  const int wanted = std::max(place.width(), control->sizeHint().width());
  place.setWidth(std::min(wanted, right_limit - place.x()));
  control->setGeometry(place);
}

}  // namespace

ControlColours ColourRule(int control_id, ColourRequest kind) {
  if (control_id == kNoId || control_id == kIdMultiJob) return {true, Qt::black};
  if (kind == ColourRequest::kDialog) return {true, Qt::black};
  if (kind == ColourRequest::kButton) return {true, Qt::red};
  return {};
}

CveltraniDlg::CveltraniDlg(platform::ProcessRunner& runner, ServerOptions options,
                           FolderChooser chooser)
    : chooser_(chooser ? std::move(chooser) : ChooseWithTheChooser),
      spool_(*this, runner, {.wait = options.wait, .sleep = LiveSleep}),
      listener_(*this, spool_, options.listener) {
  pending_way_out_ = new QTimer(this);
  pending_way_out_->setInterval(kPendingWayOutLookMs);
  connect(pending_way_out_, &QTimer::timeout, this, &CveltraniDlg::OnPendingWayOut);
  BuildControls();
  ApplyColourRule();
  OnInitDialog();
}

CveltraniDlg::~CveltraniDlg() {
  delete chooser_window_;
  // A window destroyed without being closed still finishes its collected job.
  if (ExitTestHolds()) spool_.FinishJob();
}

void CveltraniDlg::BuildControls() {
  setWindowTitle("veltrani");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setFont(DialogFont());
  const DialogUnits du(font());
  resize(du.X(236), du.Y(263));

  // Made in the layout's order, which is also the order of the tab key. Controls without a tab
  // stop take the focus only when clicked.
  ok_button_ = new QPushButton("OK", this);
  ok_button_->setGeometry(du.Rect(7, 242, 50, 14));
  ok_button_->setDefault(true);
  ok_button_->hide();
  connect(ok_button_, &QPushButton::clicked, this, &QDialog::accept);

  exit_button_ = new QPushButton("E X I T", this);
  exit_button_->setGeometry(du.Rect(183, 242, 39, 14));
  exit_button_->setFocusPolicy(Qt::ClickFocus);
  connect(exit_button_, &QPushButton::clicked, this, &CveltraniDlg::reject);

  banner_ = new QLabel(this);
  const QPixmap banner(":/veltrani/banner.png");
  banner_->setPixmap(banner);
  banner_->setGeometry(QRect(du.X(7), du.Y(7), banner.width(), banner.height()));

  log_field_ = new QPlainTextEdit(this);
  log_field_->setGeometry(du.Rect(7, 100, 222, 139));
  log_field_->setLineWrapMode(QPlainTextEdit::NoWrap);
  log_field_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_field_->setTabChangesFocus(true);

  folder_field_ = new QLineEdit(this);
  folder_field_->setGeometry(du.Rect(62, 60, 141, 15));
  folder_field_->setFocusPolicy(Qt::ClickFocus);

  folder_label_ = new QLabel("Output Directory", this);
  folder_label_->setTextFormat(Qt::PlainText);
  folder_label_->setGeometry(du.Rect(9, 62, 50, 12));
  folder_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  browse_button_ = new QPushButton("<<", this);
  browse_button_->setGeometry(du.Rect(207, 59, 22, 15));
  browse_button_->setFocusPolicy(Qt::ClickFocus);
  connect(browse_button_, &QPushButton::clicked, this, &CveltraniDlg::OnBrowse);

  multi_job_ = new QCheckBox("Muaruti Job Print ", this);
  multi_job_->setGeometry(du.Rect(84, 81, 64, 9));
  connect(multi_job_, &QCheckBox::clicked, this, &CveltraniDlg::OnMultiJob);

  output_button_ = new QPushButton("Output to File", this);
  output_button_->setGeometry(du.Rect(152, 79, 66, 16));
  connect(output_button_, &QPushButton::clicked, this, &CveltraniDlg::OnOutputToFile);

  status_field_ = new QLineEdit(this);
  status_field_->setGeometry(du.Rect(7, 79, 68, 14));

  WidenToText(folder_label_, folder_field_->x());
  WidenToText(multi_job_, output_button_->x());

  context_menu_ = new QMenu(this);
  QAction* about = context_menu_->addAction(QString::fromUtf8(kAboutEntry));
  connect(about, &QAction::triggered, this, &CveltraniDlg::OnAbout);
}

QWidget* CveltraniDlg::Control(int id) const {
  switch (id) {
    case kIdOk:
      return ok_button_;
    case kIdExit:
      return exit_button_;
    case kIdLog:
      return log_field_;
    case kIdFolder:
      return folder_field_;
    case kIdBrowse:
      return browse_button_;
    case kIdMultiJob:
      return multi_job_;
    case kIdOutput:
      return output_button_;
    case kIdStatus:
      return status_field_;
    default:
      return folder_label_;
  }
}

void CveltraniDlg::ApplyColourRule() {
  const QPalette platform = QGuiApplication::palette();
  // Paints `widget` as the rule says for its id and kind.
  const auto colour = [&](QWidget* widget, int id, ColourRequest kind) {
    const ControlColours rule = ColourRule(id, kind);
    QPalette palette = platform;
    // Every role counts as set, so that nothing is taken over from the window's green palette.
    palette.setResolveMask(~QPalette::ResolveMask(0));
    if (rule.on_background) {
      palette.setColor(QPalette::Window, kBackgroundColour);
      // A disabled control keeps the platform's grey text, which tells that it is disabled.
      for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, rule.text);
        palette.setColor(group, QPalette::ButtonText, rule.text);
      }
    }
    widget->setPalette(palette);
  };
  colour(this, 0, ColourRequest::kDialog);
  setAutoFillBackground(true);
  colour(ok_button_, kIdOk, ColourRequest::kButton);
  colour(exit_button_, kIdExit, ColourRequest::kButton);
  colour(banner_, kNoId, ColourRequest::kStatic);
  colour(log_field_, kIdLog, ColourRequest::kEdit);
  colour(folder_field_, kIdFolder, ColourRequest::kEdit);
  colour(folder_label_, kNoId, ColourRequest::kStatic);
  colour(browse_button_, kIdBrowse, ColourRequest::kButton);
  colour(multi_job_, kIdMultiJob, ColourRequest::kStatic);
  colour(output_button_, kIdOutput, ColourRequest::kButton);
  colour(status_field_, kIdStatus, ColourRequest::kEdit);
}

void CveltraniDlg::OnInitDialog() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 256}) {
    icon.addFile(QString(":/veltrani/icon_%1.png").arg(size), QSize(size, size));
  }
  setWindowIcon(icon);

  output_folder_ = setting_.Read();
  if (output_folder_.isEmpty()) {
    output_folder_ = OutputFolderSetting::DefaultFolder();
    setting_.Write(output_folder_);
  }
  // The default folder is made at the first start; a folder the user chose is never made.
  if (output_folder_ == OutputFolderSetting::DefaultFolder()) {
    QDir().mkdir(output_folder_);
  }
  folder_field_->setText(output_folder_);

  // A failure to listen is shown in boxes but does not keep the window from opening.
  listener_.StartUp();
  output_button_->setEnabled(false);
  spool_.ClearLog();
  log_field_->setFocus();
}

std::string CveltraniDlg::OutputFolder() const {
  return QFile::encodeName(output_folder_).toStdString();
}

void CveltraniDlg::SetStatusText(const std::string& text) {
  // Every read of a job sets "Now receiving" again; the field is redrawn only when it changes.
  const QString status = FromLocal(text);
  if (status_field_->text() != status) status_field_->setText(status);
}

void CveltraniDlg::SetLogText(const std::string& text) {
  // The field shows one PDF name a line; its lines end in LF alone.
  log_field_->setPlainText(FromLocal(text).replace("\r\n", "\n"));
}

bool CveltraniDlg::MultiJobChecked() const {
  return multi_job_->isChecked();
}

void CveltraniDlg::ShowMessageBox(const std::string& text, const std::string& caption,
                                  BoxIcon icon) {
  // Its event loop goes on delivering socket events, so jobs go on while it is open.
  QMessageBox box(MessageBoxIcon(icon), FromLocal(caption), FromLocal(text), QMessageBox::Ok, this);
  box.exec();
}

void CveltraniDlg::OnBrowse() {
  // One chooser at a time: another click brings the open one to the front.
  if (chooser_window_ != nullptr) {
    chooser_window_->raise();
    chooser_window_->activateWindow();
    return;
  }
  // The chooser goes with the window, so the choice never outlives it.
  chooser_window_ =
      chooser_(output_folder_, [this](const QString& folder) { OnFolderChosen(folder); });
}

void CveltraniDlg::OnFolderChosen(const QString& folder) {
  if (folder.isEmpty()) return;
  output_folder_ = folder;
  setting_.Write(output_folder_);
  folder_field_->setText(output_folder_);
  listener_.OutputFolderChanged();
}

void CveltraniDlg::OnMultiJob() {
  output_button_->setEnabled(multi_job_->isChecked());
}

void CveltraniDlg::OnOutputToFile() {
  spool_.FinishJob();
}

void CveltraniDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

bool CveltraniDlg::ExitTestHolds() const {
  return multi_job_->isChecked() && spool_.IsJobFileOpen();
}

void CveltraniDlg::reject() {
  if (ExitTestHolds()) spool_.FinishJob();
  QDialog::reject();
}

void CveltraniDlg::done(int result) {
  // While a job is being finished, its waits deliver events other than the user's input: a way
  // out that comes meanwhile (a close from the desktop, say) waits until the job is finished.
  if (spool_.IsFinishing()) {
    pending_result_ = result;
    pending_way_out_->start();
    return;
  }
  pending_way_out_->stop();
  // An open folder chooser closes with the window, without a choice.
  if (chooser_window_ != nullptr) chooser_window_->close();
  QDialog::done(result);
  // The Enter key ends the window through the hidden OK button, past reject().
  if (ExitTestHolds()) spool_.FinishJob();
}

void CveltraniDlg::OnPendingWayOut() {
  if (spool_.IsFinishing()) return;
  pending_way_out_->stop();
  // A window that has gone meanwhile has nothing left to leave.
  if (isVisible()) done(pending_result_);
}

void CveltraniDlg::closeEvent(QCloseEvent* event) {
  if (ExitTestHolds()) spool_.FinishJob();
  // Goes on to reject(), which finds the job finished.
  QDialog::closeEvent(event);
}

void CveltraniDlg::keyPressEvent(QKeyEvent* event) {
  // Enter reaches the hidden OK button, which the dialog's own handling passes over because it
  // is not visible. Push buttons and the log field take Enter themselves before it gets here.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (enter && modifiers == Qt::NoModifier) {
    ok_button_->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CveltraniDlg::contextMenuEvent(QContextMenuEvent* event) {
  context_menu_->exec(event->globalPos());
}

}  // namespace veltrani
