#pragma once

#include <QString>
#include <QStringList>

struct ProcessInfo;

// How a catalogue browser appears on Linux: its XDG desktop entries and its real executables.
// Browsers without a Linux build (the WebKit ones, Arc) have no row.
struct LinuxApplication {
    QString bundleId;
    QStringList desktopIds; // "chromium.desktop", first match wins
    // The real browser binary (not wrapper scripts): an absolute path where several channels
    // share a file name, else a file name.
    QStringList executables;
    // The default profile directory, relative to the user's configuration directory.
    QString configDir;

    bool isExecutable(const QString& path) const;
    // The browser's main process: its executable, not a helper ("--type=..."), and not a
    // single thread (a child just forked, before it becomes a helper).
    bool isBrowserProcess(const ProcessInfo& process) const;
};

const QList<LinuxApplication>& linuxApplications();
const LinuxApplication* linuxApplication(const QString& bundleId);
