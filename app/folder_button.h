// The small browse button beside 编辑框_路径 (下载中心 page): it opens a folder
// chooser at the folder the box names, and the box then shows the chosen folder
// as a Linux path ending in "/". A typed "D:\\…" folder keeps working as before.
#pragma once

#include <QPushButton>
#include <QString>
#include <optional>

#include "app/qt_window_ops.h"

namespace dorvane {

// The text 编辑框_路径 shows for a chosen folder: the path with a final "/", so that
// folder + name is the file. nullopt when the program's texts (code page 936)
// cannot hold the path, or it holds a "\\", which the program reads as a separator.
std::optional<Text> folder_box_text(const QString& chosen_folder);

// Where the chooser opens: the folder the box names, or the nearest existing
// folder above it, else the download folder.
QString folder_to_browse_from(const Text& folder_box);

class FolderButton : public QPushButton {
 public:
  FolderButton(MainWindow& window, QtWindowOps& ops);

  // Opens the chooser (modal) and puts the chosen folder into the box.
  void browse();

 private:
  MainWindow& window_;
  QtWindowOps& ops_;
};

}  // namespace dorvane
