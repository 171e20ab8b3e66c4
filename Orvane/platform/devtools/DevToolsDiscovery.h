#pragma once

#include <QString>
#include <QUrl>

#include <optional>

struct LinuxApplication;
struct ProcessInfo;

// Where a running Chromium-family browser listens for DevTools clients.
struct DevToolsEndpoint {
    qint64 pid = 0;
    QString userDataDir;
    QUrl browserUrl; // ws://127.0.0.1:<port>/devtools/browser/<id>
};

namespace DevToolsDiscovery {
// The profile directory of a browser main process: its --user-data-dir, else the browser's
// default one under the user's configuration directory.
QString userDataDir(const ProcessInfo& process, const LinuxApplication& application);

// Reads the DevToolsActivePort file of the profile ("<port>\n<browser path>"). The file stays
// behind when the browser exits, so it only counts for a live browser process, and a port given
// on the command line must agree with it.
std::optional<DevToolsEndpoint> endpoint(const ProcessInfo& process,
                                         const LinuxApplication& application);
} // namespace DevToolsDiscovery
