// The settings dialog (设置): the resolver 一键解析 asks, and the connections, rate
// limit, proxy and CA file of downloads, as the settings file holds them. 确定
// checks every value and writes the file; a bad value is named in a box and the
// dialog stays open on it.
#pragma once

#include <QDialog>
#include <string>

#include "core/settings.h"

class QLineEdit;
class QSpinBox;

namespace dorvane {

class SettingsDialog : public QDialog {
 public:
  explicit SettingsDialog(QWidget* parent, std::string path = settings_file_path());

  QLineEdit* resolver_box() const { return resolver_; }
  QSpinBox* connections_box() const { return connections_; }
  QSpinBox* rate_box() const { return rate_kb_; }
  QLineEdit* proxy_box() const { return proxy_; }
  QLineEdit* ca_file_box() const { return ca_file_; }

  void accept() override;

 private:
  // The file's settings with the dialog's values; false (after saying why) when a
  // value is bad.
  bool read_values(Settings& settings);
  void browse_ca_file();

  std::string path_;
  Settings shown_;  // the file's settings when the dialog opened
  QLineEdit* resolver_;
  QSpinBox* connections_;
  QSpinBox* rate_kb_;
  QLineEdit* proxy_;
  QLineEdit* ca_file_;
};

// Opens the dialog, modal, over `parent`; once accepted, the proxy, CA file and
// agent in force are those of the settings as they now are.
void open_settings_dialog(QWidget* parent);

class MainWindow;
// The ways to the dialog: a "设置" button in the row of tabs, and "设置…" in the
// window's context menu.
void add_settings_entries(MainWindow& window);

}  // namespace dorvane
