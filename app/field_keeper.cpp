#include "app/field_keeper.h"

#include <QEvent>
#include <QPushButton>
#include <cstdio>
#include <utility>

namespace dorvane {

FieldKeeper::FieldKeeper(MainWindow& window, QtWindowOps& ops, const Settings& settings,
                         std::string path)
    : QObject(&window), window_(window), memory_(ops, settings, std::move(path)) {
  // Connected after the handlers, so these run once a resolve or a start is done.
  for (Control button : {Control::按钮1, Control::下载}) {
    connect(static_cast<QPushButton*>(window.control(button)), &QPushButton::clicked, this,
            [this] { remember(); });
  }
  window.installEventFilter(this);
}

void FieldKeeper::remember() {
  std::string error;
  // Nothing to show the user at close; the cause goes to standard error.
  if (!memory_.remember(&error)) std::fprintf(stderr, "dorvane: %s\n", error.c_str());
}

bool FieldKeeper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Close) remember();
  return false;
}

}  // namespace dorvane
