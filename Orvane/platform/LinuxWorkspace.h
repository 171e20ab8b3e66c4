#pragma once

#include "Orvane/platform/Workspace.h"

#include <QStringList>

// Applications are found through their XDG desktop entries; icons come from the entry's Icon key
// (an absolute file or a name in the icon theme).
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

    static QStringList defaultDataDirs();

private:
    QStringList dataDirs_;
    QString procRoot_;
};
