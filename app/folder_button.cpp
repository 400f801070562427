/*
 * Adds a browse button to the download page that opens a modal folder chooser and writes the
 * chosen folder into 编辑框_路径. browse() links the two free functions: folder_to_browse_from turns
 * the box's current text into a starting folder, and folder_box_text checks and formats the
 * chooser's answer. Reading and setting the box, and the warning box, go through QtWindowOps.
 */
#include "app/folder_button.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTabWidget>

#include "app/qt_text.h"
#include "core/windows_path.h"

namespace dorvane {
namespace {

// Right of 编辑框_路径 (94, 57, 290 × 24), inside the page.
const QRect kGeometry(388, 57, 30, 24);
constexpr int kDownloadPage = 1;
const char kCaption[] = "…";
const char kToolTip[] = "浏览…";
const char kChooserTitle[] = "选择下载文件夹";
const char kUnusableFolder[] = "这个文件夹的名称含有程序无法使用的字符，请另选一个文件夹。";
const char kUnusableTitle[] = "友情提醒：";

}  // namespace

std::optional<Text> folder_box_text(const QString& chosen_folder) {
  // An empty selection gives nothing to show, and a backslash would be read back as a separator.
  if (chosen_folder.isEmpty() || chosen_folder.contains(QLatin1Char('\\'))) return std::nullopt;
  QString folder = chosen_folder;
  // For example, "/home/u/Downloads" becomes "/home/u/Downloads/", while "/" is left as it is.
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  Text text = from_qstring(folder);
  // A character the code page lacks would come back as another one.
  if (to_qstring(text) != folder) return std::nullopt;
  return text;
}

QString folder_to_browse_from(const Text& folder_box) {
  // An empty box skips the conversion, and an empty conversion falls through to the download
  // folder.
  const std::string native = folder_box.empty() ? std::string() : to_native_path(folder_box);
  if (!native.empty()) {
    // A relative result resolves against the current directory, which program_main sets to the
    // program's folder.
    QString folder = QDir::cleanPath(QFileInfo(QString::fromStdString(native)).absoluteFilePath());
    // Up by name: a missing folder cannot be entered to go up from it.
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath()) {
      folder = QFileInfo(folder).path();
    }
    // Climbing all the way to the root means nothing the box names exists, so the root is not
    // offered.
    if (folder != QDir::rootPath()) return folder;
  }
  const std::string downloads = download_folder();
  // The home folder is used when download_folder() gives an empty path.
  return downloads.empty() ? QDir::homePath() : QString::fromStdString(downloads);
}

FolderButton::FolderButton(MainWindow& window, QtWindowOps& ops)
    : QPushButton(to_qstring(kCaption), window.tab_control()), window_(window), ops_(ops) {
  setObjectName(to_qstring("按钮_浏览"));
  setToolTip(to_qstring(kToolTip));
  setAccessibleName(to_qstring(kToolTip));
  setGeometry(kGeometry);
  setFocusPolicy(Qt::StrongFocus);
  QTabWidget* tabs = window.tab_control();
  // currentChanged fires only on later page changes, so the starting page decides the first
  // visibility here.
  setVisible(tabs->currentIndex() == kDownloadPage);
  connect(tabs, &QTabWidget::currentChanged, this,
          [this](int index) { setVisible(index == kDownloadPage); });
  connect(this, &QPushButton::clicked, this, [this] { browse(); });
}

void FolderButton::browse() {
  QFileDialog chooser(&window_, to_qstring(kChooserTitle),
                      folder_to_browse_from(ops_.control_text(Control::编辑框_路径)));
  chooser.setObjectName(QStringLiteral("folder_chooser"));
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOption(QFileDialog::ShowDirsOnly, true);
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  // A cancelled chooser or an empty selection leaves the box untouched.
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
  const QString chosen = QDir::cleanPath(chooser.selectedFiles().first());
  if (const std::optional<Text> text = folder_box_text(chosen)) {
    ops_.set_control_text(Control::编辑框_路径, *text);
  } else {
    // Style 0x30 gives the warning icon with a lone OK button.
    ops_.message_box(kUnusableFolder, 0x30, Text(kUnusableTitle));
  }
}

}  // namespace dorvane
