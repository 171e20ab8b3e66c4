#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One process as the process table shows it.
struct ProcessInfo {
    qint64 pid = 0;
    QString executable;    // the real binary (/proc/PID/exe), not a wrapper script
    QStringList arguments; // the command line, argument 0 first
};

// The processes of `procRoot` (normally /proc) whose executable can be read.
QList<ProcessInfo> runningProcesses(const QString& procRoot = QStringLiteral("/proc"));

// The value of "--<name>=<value>" on a command line, or an empty text.
QString commandLineValue(const QStringList& arguments, const QString& name);
