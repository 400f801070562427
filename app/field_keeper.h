// Keeps the window's link, folder and name across runs: restores them at start
// and writes them to the settings file after a resolve, at 下载 and when the
// window closes (commands/remembered_fields.h).
#pragma once

#include <QObject>
#include <string>

#include "app/qt_window_ops.h"
#include "commands/remembered_fields.h"

namespace dorvane {

class FieldKeeper : public QObject {
 public:
  // Restores the fields from `settings` at once; owned by the window.
  FieldKeeper(MainWindow& window, QtWindowOps& ops, const Settings& settings,
              std::string path = settings_file_path());

  void remember();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MainWindow& window_;
  FieldMemory memory_;
};

}  // namespace dorvane
