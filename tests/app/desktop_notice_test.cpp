// The desktop notification reaches a notification service on a session bus of the
// test's own (a private dbus-daemon), as the desktop's would get it.
#include "app/desktop_notice.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <sstream>

#include "app/qt_text.h"
#include "tests/app/box_closer.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

namespace dorvane::testing {

// The freedesktop.org notification service, as far as a sender sees it.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString app, icon, summary, body;
    QVariantMap hints;
    int timeout = 0;
  };
  std::vector<Call> calls;

 public slots:
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int timeout) {
    calls.push_back({app, icon, summary, body, hints, timeout});
    return static_cast<uint>(calls.size());
  }
};

}  // namespace dorvane::testing

namespace dorvane {
namespace {

// A session bus of its own for the life of the object.
class PrivateBus {
 public:
  PrivateBus() {
    const testing::CommandResult started = testing::run_command(
        {"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
    std::istringstream lines(started.output);
    std::getline(lines, address);
    lines >> pid_;
  }
  ~PrivateBus() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  bool ok() const { return !address.empty() && pid_ > 0; }
  std::string address;

 private:
  pid_t pid_ = -1;
};

TEST(DesktopNoticeTest, ReachesTheNotificationServiceWithoutWaitingForIt) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok()) << "dbus-daemon (package dbus-daemon) is needed";
  testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address);

  // Without a service on the bus: nothing happens, nothing fails.
  notify_desktop(QStringLiteral("Dorvane"), to_qstring("下载完毕"));

  QDBusConnection service = QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                                          QStringLiteral("notification-service"));
  ASSERT_TRUE(service.isConnected());
  testing::FakeNotifications notifications;
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                     &notifications, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

  notify_desktop(to_qstring("下载完毕"), to_qstring("D:\\tessory\\演示.bin"));
  ASSERT_TRUE(testing::wait_until([&] { return !notifications.calls.empty(); }, 10000));
  const testing::FakeNotifications::Call& call = notifications.calls[0];
  EXPECT_EQ(call.app, QStringLiteral("Dorvane"));
  EXPECT_EQ(call.icon, QStringLiteral("dorvane"));
  EXPECT_EQ(call.summary, to_qstring("下载完毕"));
  EXPECT_EQ(call.body, to_qstring("D:\\tessory\\演示.bin"));
  EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(),
            QStringLiteral("dorvane"));
  EXPECT_GT(call.timeout, 0);
  QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
}

}  // namespace
}  // namespace dorvane

#include "desktop_notice_test.moc"
