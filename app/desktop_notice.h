// A desktop notification (freedesktop.org Notifications over the session D-Bus),
// for outcomes that happen while the window is in the background. It is sent
// without waiting for an answer; without a session bus or a notification
// service nothing happens and nothing is reported.
#pragma once

#include <QString>
#include <functional>

namespace dorvane {

using DesktopNotifier = std::function<void(const QString& summary, const QString& body)>;

void notify_desktop(const QString& summary, const QString& body);

// Replaces the sender (tests listen here); an empty one puts back the D-Bus one.
// Returns the one it replaced.
DesktopNotifier set_desktop_notifier(DesktopNotifier notifier);

}  // namespace dorvane
