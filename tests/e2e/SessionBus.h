#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

// A D-Bus session bus of the test's own, as every desktop has one, with an unlocked keyring as
// after a login. Browsers started on it behave as on a user's desktop: Chromium then shows its
// whole command line as one space-joined title.
namespace SessionBus {
// The address of this test process's bus, started on first use and stopped when it exits;
// empty when dbus-daemon cannot be started (the test then fails on the browser it starts).
QString address();
// This process's environment with the bus's address in it, for a browser to start in; none
// when the bus cannot be started.
std::optional<QProcessEnvironment> environment();
} // namespace SessionBus
