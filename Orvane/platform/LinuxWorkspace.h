#pragma once

#include "Orvane/platform/Workspace.h"

#include "Orvane/platform/ProcessTable.h"

#include <QStringList>

#include <chrono>
#include <mutex>

// Applications are found through their XDG desktop entries; icons come from the entry's Icon key
// (an absolute file or a name in the icon theme).
// The value of `key` in the [Desktop Entry] group of the desktop entry at `path`, or an empty text.
QString desktopEntryValue(const QString& path, const QString& key);

class LinuxWorkspace final : public Workspace {
public:
    // Searches $XDG_DATA_HOME and $XDG_DATA_DIRS (with their standard defaults).
    LinuxWorkspace();
    // Searches exactly these data directories ("<dir>/applications/<desktop id>").
    explicit LinuxWorkspace(QStringList dataDirs, QString procRoot = QStringLiteral("/proc"));

    std::optional<QString> urlForApplication(const QString& bundleId) const override;
    std::optional<QIcon> icon(const QString& location) const override;
    // From the process table: a process whose real executable is one of the application's
    // (wrapper scripts do not count, nor a browser's helper processes with "--type=").
    bool isApplicationRunning(const QString& bundleId) const override;
    // A catalogue browser with a Linux build (a row of the Linux application table).
    bool isAvailable(const QString& bundleId) const override;

    static QStringList defaultDataDirs();

private:
    // A load asks once per catalogue browser: one reading of the process table serves them all.
    static constexpr std::chrono::milliseconds processTableLifetime{250};
    QList<ProcessInfo> processes() const;

    QStringList dataDirs_;
    QString procRoot_;
    mutable std::mutex cacheMutex_;
    mutable QList<ProcessInfo> cachedProcesses_;
    mutable std::chrono::steady_clock::time_point cachedAt_;
};
