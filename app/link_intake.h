// The ways a share link reaches the window besides typing it and pressing 按钮1:
// Enter in 编辑框_地址, a link dropped on the window (or on 编辑框_地址), Ctrl+V
// while no edit box has the focus, and the program's command line. Each puts the
// link into 编辑框_地址 and resolves it, exactly as a click on 按钮1 does.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/main_window.h"

class QMimeData;

namespace dorvane {

// The first http:// or https:// address in a text, up to the first blank or
// non-ASCII character: copied share texts read "链接: https://… 提取码: …".
// nullopt when the text holds none.
std::optional<QString> link_in_text(const QString& text);

// The link a drag carries: its first web address, else one found in its text.
std::optional<QString> link_in_mime(const QMimeData& mime);

// The link named on the command line (arguments without the program's name, Qt's
// own options already taken out): the first argument holding one.
std::optional<QString> link_in_arguments(const QStringList& arguments);

// Puts the link into 编辑框_地址 and presses 按钮1.
void take_link(MainWindow& window, const QString& link);

// Installs Enter, drops and paste on the window; lives as long as the window.
class LinkIntake : public QObject {
 public:
  explicit LinkIntake(MainWindow& window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MainWindow& window_;
};

}  // namespace dorvane
