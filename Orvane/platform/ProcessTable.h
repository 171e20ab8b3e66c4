#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One process as the process table shows it.
struct ProcessInfo {
    qint64 pid = 0;
    QString executable;    // the real binary (/proc/PID/exe), not a wrapper script
    QStringList arguments; // the command line, argument 0 first
    int threadCount = 0;   // 0: not known
};

// The processes of `procRoot` (normally /proc) whose executable can be read; with `wanted`, only
// those whose executable it accepts (the others' command lines are not read).
QList<ProcessInfo> runningProcesses(const QString& procRoot = QStringLiteral("/proc"),
                                    const std::function<bool(const QString&)>& wanted = {});

// The value of "--<name>=<value>" on a command line, or an empty text.
QString commandLineValue(const QStringList& arguments, const QString& name);
