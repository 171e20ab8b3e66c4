#pragma once

#include <QString>
#include <QUrl>

#include <optional>

struct LinuxApplication;
struct ProcessInfo;

// Where a running Firefox-family browser listens for WebDriver BiDi clients.
struct BiDiEndpoint {
    qint64 pid = 0;
    QString profileDir;
    QUrl sessionUrl; // ws://127.0.0.1:<port>/session
};

namespace BiDiDiscovery {
// The port asked for on the command line ("--remote-debugging-port[=| ]<port>", also with one
// dash, in either form of a command line; the flag alone means 9222); none without the flag
// (remote debugging is off).
std::optional<int> requestedPort(const ProcessInfo& process);

// The profile a browser main process runs: "--profile <dir>", else the profile of the
// browser's profile folders whose lock names this process. A command line joined into one
// title may leave a path with spaces open: the reading whose lock names the process counts,
// else the one it has files open in (`procRoot`); empty when none does.
QString profileDir(const ProcessInfo& process, const LinuxApplication& application,
                   const QString& homeDir, const QString& procRoot = QStringLiteral("/proc"));

// The endpoint of a browser started with remote debugging: the port from its command line, or
// for port 0 the one it wrote to its profile (WebDriverBiDiServer.json; where the profile cannot
// be told, the reading whose file names a port of this process). Accepted only when the
// listening socket belongs to that process.
std::optional<BiDiEndpoint> endpoint(const ProcessInfo& process,
                                     const LinuxApplication& application,
                                     const QString& procRoot = QStringLiteral("/proc"),
                                     const QString& homeDir = {});
} // namespace BiDiDiscovery
