#include "app/program_main.h"

#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "app/field_keeper.h"
#include "app/folder_button.h"
#include "app/install_skin.h"
#include "app/link_intake.h"
#include "app/live_transfer.h"
#include "app/message_box.h"
#include "app/settings_dialog.h"
#include "app/test_mode.h"
#include "commands/app_state.h"
#include "commands/download_command.h"
#include "commands/resolve_command.h"
#include "commands/resolver_address.h"
#include "core/builtin_libraries.h"
#include "core/clock.h"
#include "core/fatal_error.h"
#include "core/heap_tuning.h"
#include "core/library_table.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "core/windows_path.h"
#include "download/server_link.h"
#include "http/blocking_fetch.h"
#include "http/curl_transport.h"
#include "http/server_xml_http.h"

namespace dorvane {
namespace {

constexpr std::int32_t kClockPeriodMs = 500;

// The one shutdown slot; the end sequence calls what it holds at most once.
void (*shutdown_routine)() = nullptr;

void run_shutdown_routine() {
  if (auto routine = std::exchange(shutdown_routine, nullptr)) routine();
}

bool display_configured() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Qt ends the process with an abort when the platform cannot be opened (a display that
// is named but does not answer); say so plainly and leave with a plain failure instead.
void report_qt_fatal(QtMsgType type, const QMessageLogContext&, const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (type == QtFatalMsg) {
    std::fputs("dorvane: cannot open the display; start it from a desktop session.\n", stderr);
    std::_Exit(1);
  }
}

// The shutdown routine; under the test hook it says on standard output that it ran.
void release_state_once() {
  release_state();
  if (test_autoclose()) {
    std::puts("release_state");
    std::fflush(stdout);
  }
}

// Without a home there is no per-user drive folder to keep the program's files in,
// and a shared one would let another user plant a library.
bool has_drive_folders() {
  if (!drive_folder('C').empty()) return true;
  const Text message =
      "找不到当前用户的主文件夹（没有设置 HOME，系统中也没有这个用户的记录），"
      "程序无法存放它的文件，现在退出。";
  std::fputs("dorvane: no home folder (HOME is unset and the user has no account entry).\n",
             stderr);
  show_message_box(message, 0x10, "错误");
  return false;
}

}  // namespace

void main_window_created(QtWindowOps& window) {
  window.set_timer_period(Control::时钟2, kClockPeriodMs);
  adjust_skin_aero();
}

void clock_tick(QtWindowOps& window) {
  window.set_control_text(Control::透明标签2, datetime_to_text(now()));
}

LiveResolve& connect_handlers(MainWindow& window, QtWindowOps& ops, std::function<Text()> prefix,
                              ResolverLimits limits) {
  auto* resolve_button = static_cast<QPushButton*>(window.control(Control::按钮1));
  auto* resolve = new LiveResolve(window, ops, std::move(prefix), limits);  // owned by the window
  QObject::connect(resolve_button, &QPushButton::clicked, &window, [resolve] { resolve->press(); });
  auto* download_button = static_cast<QPushButton*>(window.control(Control::下载));
  auto* live = new LiveTransfer(window, ops);  // owned by the window
  QObject::connect(download_button, &QPushButton::clicked, &window, [live] {
    // The settings dialog may have changed the connections or the rate since.
    if (!live->running()) {
      const Settings settings = load_settings();
      set_transfer_limits({settings.connections, settings.limit_rate});
    }
    live->press();
  });
  QObject::connect(window.timer(Control::时钟2), &QTimer::timeout, &window,
                   [&ops] { clock_tick(ops); });
  new LinkIntake(window);         // owned by the window
  new FolderButton(window, ops);  // owned by the tab control
  add_settings_entries(window);
  return *resolve;
}

LiveResolve& connect_handlers(MainWindow& window, QtWindowOps& ops, const Text& prefix,
                              ResolverLimits limits) {
  return connect_handlers(
      window, ops, [prefix] { return prefix; }, limits);
}

std::int32_t program_main(const QStringList& arguments) {
  if (!has_drive_folders()) return 1;
  // The built-in libraries and the request object stand where OLE was initialised.
  ole_initialize(nullptr);
  register_wininet_transport();
  register_server_xml_http();
  // Relative paths, typed ones included, resolve against the program's own folder.
  if (!program_folder().empty() && chdir(program_folder().c_str()) != 0) {
    std::perror("dorvane: cannot enter the program's folder");
  }
  construct_state();
  shutdown_routine = &release_state_once;
  install_skin();

  MainWindow window;
  QtWindowOps ops(window);
  LiveResolve& resolve = connect_handlers(window, ops, &configured_resolver_prefix);
  std::vector<std::string> warnings;
  const Settings settings = load_settings({}, &warnings);
  for (const std::string& warning : warnings)
    std::fprintf(stderr, "dorvane: %s\n", warning.c_str());
  apply_transport_settings(settings);
  new FieldKeeper(window, ops, settings);  // owned by the window
  main_window_created(ops);
  window.centre_on_screen();
  window.show();
  if (const std::optional<QString> link = link_in_arguments(arguments)) {
    QTimer::singleShot(0, &window, [&window, link = *link] { take_link(window, link); });
  }
  // The test hook closes the window once a link from the command line is resolved.
  if (test_autoclose()) {
    QTimer::singleShot(0, &window, [&window, &resolve] {
      resolve.when_idle([&window] { QTimer::singleShot(0, &window, &QWidget::close); });
    });
  }
  QApplication::exec();
  return 0;
}

int run_program(int argc, char** argv) {
  // A peer that closes its end must not end the process: the transfers see it as an error.
  std::signal(SIGPIPE, SIG_IGN);
  tune_heap();
  if (!display_configured()) {
    std::fputs(
        "dorvane: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Start it from a desktop session, or set QT_QPA_PLATFORM (e.g. offscreen) to run "
        "without a screen.\n",
        stderr);
    return 1;
  }
  qInstallMessageHandler(&report_qt_fatal);
  QApplication application(argc, argv);
  qInstallMessageHandler(nullptr);
  set_fatal_presenter(&present_fatal_box);

  QStringList arguments = QApplication::arguments();
  if (!arguments.isEmpty()) arguments.removeFirst();  // the program's name
  const int status = program_main(arguments);
  // The end sequence.
  run_shutdown_routine();
  release_bound_libraries();
  ole_uninitialize();
  return status;
}

}  // namespace dorvane
