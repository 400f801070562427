#include "app/desktop_notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <utility>

namespace dorvane {
namespace {

constexpr int kShowMilliseconds = 8000;

void send_over_dbus(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  call << QStringLiteral("Dorvane") << 0u << QStringLiteral("dorvane") << summary << body
       << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("dorvane")}}
       << kShowMilliseconds;
  // No reply is awaited: a missing service costs nothing but an error reply nobody reads;
  // a service the bus starts on demand is started.
  bus.send(call);
}

DesktopNotifier& current_notifier() {
  static DesktopNotifier notifier = &send_over_dbus;
  return notifier;
}

}  // namespace

void notify_desktop(const QString& summary, const QString& body) {
  current_notifier()(summary, body);
}

DesktopNotifier set_desktop_notifier(DesktopNotifier notifier) {
  if (!notifier) notifier = &send_over_dbus;
  return std::exchange(current_notifier(), std::move(notifier));
}

}  // namespace dorvane
