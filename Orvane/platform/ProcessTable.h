#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One process as the process table shows it.
struct ProcessInfo {
    qint64 pid = 0;
    QString executable;    // the real binary (/proc/PID/exe), not a wrapper script
    QStringList arguments; // the command line, argument 0 first
    int threadCount = 0;   // 0: not known
};

using WantedExecutable = std::function<bool(const QString&)>;

// The processes of `procRoot` (normally /proc) whose executable can be read; with `wanted`, only
// those whose executable it accepts (the others' command lines are not read).
QList<ProcessInfo> runningProcesses(const QString& procRoot = QStringLiteral("/proc"),
                                    const WantedExecutable& wanted = {});

// The ids of the processes of `procRoot`, in the order of their names.
QList<qint64> processIds(const QString& procRoot);

// One process of `procRoot`; none when it is gone, not ours to read, or (with `wanted`) its
// executable is not wanted.
std::optional<ProcessInfo> readProcess(const QString& procRoot, qint64 pid,
                                       const WantedExecutable& wanted = {});

// A command line comes in one of two forms: its arguments separated by NULs, or rewritten by the
// program into one title joined with spaces (Chromium does so wherever a D-Bus session bus runs,
// that is on every desktop). In the joined form a value that holds spaces cannot be told from
// the words after it.
bool isJoinedCommandLine(const QStringList& arguments);

// How a program takes a flag's value: Chromium only as "--name=value"; Firefox also as
// "-name=value" and as the next argument ("--name value", "-name value").
enum class FlagSyntax { equalsOnly, equalsOrNext };

// Every reading of a flag's value: none when the flag is absent, one empty text when it stands
// without a value. NUL-separated arguments give one reading; the joined form gives one per place
// the value may end (before each space, or at the end), shortest first, for the caller to
// confirm (a profile directory by what the process really has open).
QStringList flagReadings(const QStringList& arguments, const QString& name,
                         FlagSyntax syntax = FlagSyntax::equalsOnly);

// The value of "--<name>=<value>" on a command line, or an empty text; in the joined form its
// first word (enough for a number).
QString commandLineValue(const QStringList& arguments, const QString& name);

// Of the readings of a profile flag, the directory the process runs: the only reading when
// there is one; else the only one that is a directory; else the one `confirms` accepts (a lock
// the browser wrote with its process id), else the one the process has a file open in. Empty
// when that cannot be told.
QString runningDirectory(const QStringList& readings, qint64 pid, const QString& procRoot,
                         const std::function<bool(const QString&)>& confirms = {});
