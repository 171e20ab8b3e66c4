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

// One running instance (a browser main process) and how it can be reached, or why it cannot.
struct DevToolsInstance {
    qint64 pid = 0;
    std::optional<DevToolsEndpoint> endpoint;
    QString unreachable; // without an endpoint: why, as a clause ("remote debugging is off")
};

namespace DevToolsDiscovery {
// The profile directory of a browser main process: its --user-data-dir, else the browser's
// default one under the user's configuration directory. A command line joined into one title
// (as on a desktop session) may leave a path with spaces open: the reading whose SingletonLock
// names this process counts, else the one the process has files open in; empty when none does.
QString userDataDir(const ProcessInfo& process, const LinuxApplication& application,
                    const QString& procRoot = QStringLiteral("/proc"));

// Reads the DevToolsActivePort file of the profile ("<port>\n<browser path>"). The file stays
// behind when the browser exits and the port may be taken since by any process, so the endpoint
// only counts when the port listening there belongs to this very process (`procRoot` is the
// process table it is looked up in), and a port given on the command line must agree with it.
// Where the profile cannot be told otherwise, the reading whose file names a port this process
// listens on is the profile.
// `verified` is the endpoint this process was found to own before: a browser keeps its port
// while it runs, so it is not looked up again (reading the socket table is not cheap).
DevToolsInstance instance(const ProcessInfo& process, const LinuxApplication& application,
                          const QString& procRoot = QStringLiteral("/proc"),
                          const QUrl& verified = {});
} // namespace DevToolsDiscovery
