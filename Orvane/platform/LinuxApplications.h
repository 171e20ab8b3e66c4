#pragma once

#include <QString>
#include <QStringList>

// How a catalogue browser appears on Linux: its XDG desktop entries and its real executables.
// Browsers without a Linux build (the WebKit ones, Arc) have no row.
struct LinuxApplication {
    QString bundleId;
    QStringList desktopIds;  // "chromium.desktop", first match wins
    QStringList executables; // file names of the real browser binary (not wrapper scripts)
};

const QList<LinuxApplication>& linuxApplications();
const LinuxApplication* linuxApplication(const QString& bundleId);
