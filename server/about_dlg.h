#pragma once

#include <QDialog>

namespace veltrani {

inline constexpr char kAboutCaption[] = "バージョン情報 veltrani";
inline constexpr char kVersionText[] = "veltrani, Version 1.0";
inline constexpr char kNoticeText[] = "Turns raw print jobs into PDF files.";

// The about box: the icon, the program's name and version and a one-line notice.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace veltrani
