/*
 * A dialog over the settings file at path_: its fields start from that file, they are checked on
 * OK, and then they are saved. After a save the transport takes the freshly loaded settings. The
 * fields hold UTF-8, while problem messages go through code page 936 for show_message_box. Values
 * set by the environment are only shown as a note below the fields. add_settings_entries puts two
 * ways of opening the dialog on the main window.
 */
#include "app/settings_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <utility>

#include "app/main_window.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "commands/remembered_fields.h"
#include "core/codepage.h"
#include "core/settings_values.h"
#include "http/curl_transport.h"

namespace dorvane {
namespace {

// Settings holds the limit in bytes per second, while the box holds whole KB/s up to kMaxRateKb,
// which is 1048576.
constexpr std::int64_t kKb = 1024;
constexpr int kMaxRateKb = 1024 * 1024;  // 1 GB/s
const char kTitle[] = "设置";
const char kProblemTitle[] = "友情提醒：";
const char kBadResolver[] = "解析服务器应写成“主机”或“主机:端口”，例如 127.0.0.1:47809。";
const char kBadProxy[] =
    "代理应写成“主机:端口”或“协议://主机:端口”，协议为 http、https、socks4、socks4a、socks5 "
    "或 socks5h。";
const char kBadCaFile[] = "CA 证书文件不存在或无法读取：";
const char kNotSaved[] = "设置无法保存：";

QString from_utf8(const std::string& text) {
  return QString::fromStdString(text);
}

std::string trimmed_utf8(const QLineEdit* box) {
  return box->text().trimmed().toStdString();
}

// The problem is shown first, then focus returns to the field it concerns so it can be corrected
// there.
void say(QWidget* focus, const Text& text) {
  show_message_box(text, 0x30, kProblemTitle);
  focus->setFocus();
}

QLineEdit* line_box(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setMinimumWidth(240);
  return box;
}

QSpinBox* number_box(QWidget* parent, const char* name, int low, int high) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setRange(low, high);
  return box;
}

// What the environment sets over the file, which the dialog cannot change: said
// below the fields, so that a value that seems not to take is explained.
Text environment_note() {
  const SettingsLayer environment =
      environment_settings([](const char* name) { return std::getenv(name); });
  Text note;
  const auto add = [&note](const char* what, const std::optional<std::string>& value) {
    // Unset or empty values add nothing. Each later line starts with "\r\n", which
    // to_qstring_lines turns into a break.
    if (!value || value->empty()) return;
    note += concat_text({note.empty() ? "" : "\r\n", what, utf8_to_cp936(*value)});
  };
  add("环境变量优先，解析服务器：", environment.resolver);
  // A proxy that is present but empty is shown by the names of the standard proxy variables rather
  // than by a value.
  if (environment.proxy) {
    add("环境变量优先，代理：", environment.proxy->empty()
                                    ? std::string("http_proxy/https_proxy/ALL_PROXY")
                                    : *environment.proxy);
  }
  add("环境变量优先，CA 证书文件：", environment.ca_certificate);
  return note;
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent, std::string path)
    : QDialog(parent), path_(std::move(path)), shown_(file_settings(path_)) {
  setObjectName(QStringLiteral("settings_dialog"));
  setWindowTitle(to_qstring(kTitle));
  resolver_ = line_box(this, "resolver");
  resolver_->setText(from_utf8(shown_.resolver));
  // The built-in resolver appears only as a hint, which matches read_values saving an empty box as
  // the built-in value.
  resolver_->setPlaceholderText(from_utf8(builtin_settings().resolver));
  connections_ = number_box(this, "connections", 1, kMaxConnections);
  connections_->setValue(shown_.connections);
  rate_kb_ = number_box(this, "limit_rate", 0, kMaxRateKb);
  // Bytes become whole KB, rounded down and capped at the box's maximum.
  rate_kb_->setValue(static_cast<int>(std::min<std::int64_t>(shown_.limit_rate / kKb, kMaxRateKb)));
  proxy_ = line_box(this, "proxy");
  proxy_->setText(from_utf8(shown_.proxy));
  proxy_->setPlaceholderText(to_qstring("空：用环境变量 http_proxy 等"));
  ca_file_ = line_box(this, "ca_certificate");
  ca_file_->setText(from_utf8(shown_.ca_certificate));
  ca_file_->setPlaceholderText(to_qstring("空：用系统的证书"));
  auto* browse = new QPushButton(to_qstring("浏览…"), this);
  browse->setObjectName(QStringLiteral("browse_ca_certificate"));
  connect(browse, &QPushButton::clicked, this, [this] { browse_ca_file(); });
  auto* ca_row = new QHBoxLayout;
  ca_row->addWidget(ca_file_, 1);
  ca_row->addWidget(browse);

  auto* form = new QFormLayout;
  form->addRow(to_qstring("解析服务器："), resolver_);
  form->addRow(to_qstring("连接数："), connections_);
  form->addRow(to_qstring("限速（KB/s，0 为不限）："), rate_kb_);
  form->addRow(to_qstring("代理："), proxy_);
  form->addRow(to_qstring("CA 证书文件："), ca_row);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(to_qstring("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(to_qstring("取消"));
  connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  if (const Text note = environment_note(); !note.empty()) {
    auto* label = new QLabel(to_qstring_lines(note), this);
    label->setObjectName(QStringLiteral("environment_note"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  layout->addWidget(buttons);
}

bool SettingsDialog::read_values(Settings& settings) {
  const std::string resolver = trimmed_utf8(resolver_);
  // Every check runs before any field of settings is assigned. A bad field returns false with a
  // message and leaves settings untouched, so accept saves nothing.
  if (!resolver.empty() && !resolver_host_problem(resolver).empty()) {
    say(resolver_, kBadResolver);
    return false;
  }
  const std::string proxy = trimmed_utf8(proxy_);
  if (!proxy.empty() && !proxy_problem(proxy).empty()) {
    say(proxy_, kBadProxy);
    return false;
  }
  const std::string ca_file = trimmed_utf8(ca_file_);
  const QFileInfo ca_info(ca_file_->text().trimmed());
  if (!ca_file.empty() &&
      (!one_line_problem(ca_file).empty() || !ca_info.isFile() || !ca_info.isReadable())) {
    say(ca_file_, concat_text({kBadCaFile, utf8_to_cp936(ca_file)}));
    return false;
  }
  // An empty resolver is the built-in one.
  settings.resolver = resolver.empty() ? builtin_settings().resolver : resolver;
  settings.connections = connections_->value();
  // A rate the box cannot show exactly (1.5k) stays as it was unless changed.
  const int shown_kb =
      static_cast<int>(std::min<std::int64_t>(shown_.limit_rate / kKb, kMaxRateKb));
  // A stored 1536 bytes shows as 1. Left at 1, it stays 1536; set to 2, it saves 2048.
  if (rate_kb_->value() != shown_kb) settings.limit_rate = rate_kb_->value() * kKb;
  settings.proxy = proxy;
  settings.ca_certificate =
      ca_file.empty() ? ca_file : QDir::cleanPath(ca_info.absoluteFilePath()).toStdString();
  return true;
}

void SettingsDialog::accept() {
  // The file as it is now: another part of the program may have written it meanwhile.
  Settings settings = file_settings(path_);
  // Only the fields read_values assigns are overwritten; the rest stay as just read from the file.
  if (!read_values(settings)) return;
  std::string error;
  // If the save fails, the dialog stays open with the error and keeps what was typed.
  if (!save_settings(settings, path_, &error)) {
    say(resolver_, concat_text({kNotSaved, utf8_to_cp936(error)}));
    return;
  }
  QDialog::accept();
}

void SettingsDialog::browse_ca_file() {
  // With an empty path the file dialog starts in /etc/ssl/certs; otherwise it starts in the folder
  // of the current path.
  const QString start = ca_file_->text().trimmed().isEmpty()
                            ? QStringLiteral("/etc/ssl/certs")
                            : QFileInfo(ca_file_->text().trimmed()).absolutePath();
  const QString chosen =
      QFileDialog::getOpenFileName(this, to_qstring("选择 CA 证书文件"), start,
                                   to_qstring("证书 (*.pem *.crt *.cer);;所有文件 (*)"));
  if (!chosen.isEmpty()) ca_file_->setText(chosen);
}

void open_settings_dialog(QWidget* parent) {
  // exec is modal and returns only once the dialog closes. Cancelling changes neither the file nor
  // the transport.
  SettingsDialog dialog(parent);
  // The next request already goes the new way.
  if (dialog.exec() == QDialog::Accepted) apply_transport_settings(load_settings());
}

}  // namespace dorvane

namespace dorvane {

// Both entries open the same dialog: a button in the tab control's top-right corner and an action
// on the window. Each is given a Qt parent that owns it.
void add_settings_entries(MainWindow& window) {
  auto* button = new QPushButton(to_qstring(kTitle), window.tab_control());
  button->setObjectName(to_qstring("按钮_设置"));
  button->setFocusPolicy(Qt::StrongFocus);
  window.tab_control()->setCornerWidget(button, Qt::TopRightCorner);
  QObject::connect(button, &QPushButton::clicked, &window,
                   [&window] { open_settings_dialog(&window); });

  auto* action = new QAction(to_qstring("设置…"), &window);
  action->setObjectName(QStringLiteral("settings_action"));
  QObject::connect(action, &QAction::triggered, &window,
                   [&window] { open_settings_dialog(&window); });
  window.addAction(action);
  // ActionsContextMenu makes the window's actions, this one among them, its right-click menu.
  window.setContextMenuPolicy(Qt::ActionsContextMenu);
}

}  // namespace dorvane
