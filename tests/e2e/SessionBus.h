#pragma once

#include <QString>

// A D-Bus session bus of the test's own, as every desktop has one, with an unlocked keyring as
// after a login. Browsers started on it behave as on a user's desktop: Chromium then shows its
// whole command line as one space-joined title.
namespace SessionBus {
// The address of this test process's bus, started on first use and stopped when it exits;
// empty when dbus-daemon cannot be started (the test then fails on the browser it starts).
QString address();
} // namespace SessionBus
