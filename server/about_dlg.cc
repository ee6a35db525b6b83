/*
 * Builds the fixed-size about box: an icon, two plain-text labels and a default OK button. Their
 * places are given in dialog units and turned into pixels from the dialog's own font, so the whole
 * layout scales with that font.
 */
#include "server/about_dlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "server/dialog_units.h"

namespace veltrani {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(kAboutCaption));
  setFont(DialogFont());
  // The font is set first, because DialogUnits measures font() and every size and place below
  // depends on it.
  const DialogUnits du(font());
  setFixedSize(du.X(206), du.Y(63));

  auto* icon = new QLabel(this);
  const QRect icon_place = du.Rect(14, 14, 18, 21);
  icon->setGeometry(icon_place);
  icon->setPixmap(QIcon(":/veltrani/icon_32.png").pixmap(32, 32));
  icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* version = new QLabel(QString::fromUtf8(kVersionText), this);
  version->setTextFormat(Qt::PlainText);
  version->setGeometry(du.Rect(42, 14, 114, 8));
  auto* notice = new QLabel(QString::fromUtf8(kNoticeText), this);
  notice->setTextFormat(Qt::PlainText);
  notice->setGeometry(du.Rect(42, 26, 152, 8));

  auto* ok = new QPushButton("OK", this);
  ok->setGeometry(du.Rect(149, 42, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace veltrani
