#include "Orvane/platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

namespace {
// Runs for every process at every listing: a plain readlink costs a third of QFileInfo's
QString linkTarget(const QString& path) {
    char target[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, length)) : QString();
}

// The 20th field of /proc/PID/stat; the name before it may hold spaces and parentheses.
int threadsOf(const QString& processDir) {
    QFile stat(processDir + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.read(1024);
    // after the name: state, parent, ... the thread count is the 18th
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 17 ? fields[17].toInt() : 0;
}
} // namespace

QList<ProcessInfo> runningProcesses(const QString& procRoot,
                                    const std::function<bool(const QString&)>& wanted) {
    QList<ProcessInfo> processes;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString processDir = procRoot + u'/' + entry;
        ProcessInfo process;
        process.pid = pid;
        process.executable = linkTarget(processDir + QStringLiteral("/exe"));
        if (process.executable.isEmpty())
            continue; // gone meanwhile, or not ours to read
        if (wanted && !wanted(process.executable))
            continue;
        process.threadCount = threadsOf(processDir);
        QFile cmdline(processDir + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QByteArray raw = cmdline.readAll();
            for (const QByteArray& argument : raw.split('\0')) {
                if (!argument.isEmpty())
                    process.arguments.append(QString::fromLocal8Bit(argument));
            }
        }
        processes.append(process);
    }
    return processes;
}

bool isJoinedCommandLine(const QStringList& arguments) {
    return arguments.size() == 1 && arguments.first().contains(u' ');
}

namespace {
enum class FlagMatch { none, bare, withValue };

// "--name=value" (and for Firefox "-name=value", "--name", "-name"), `value` set after "=".
FlagMatch matchFlag(const QString& word, const QString& name, FlagSyntax syntax, QString* value) {
    QStringView rest(word);
    if (rest.startsWith(u"--"))
        rest = rest.mid(2);
    else if (syntax == FlagSyntax::equalsOrNext && rest.startsWith(u'-'))
        rest = rest.mid(1);
    else
        return FlagMatch::none;
    if (!rest.startsWith(name))
        return FlagMatch::none;
    rest = rest.mid(name.size());
    if (rest.isEmpty())
        return syntax == FlagSyntax::equalsOrNext ? FlagMatch::bare : FlagMatch::none;
    if (rest.front() != u'=')
        return FlagMatch::none;
    *value = rest.mid(1).toString();
    return FlagMatch::withValue;
}

// The targets of the process's open files (none when they cannot be read).
QStringList openFiles(qint64 pid, const QString& procRoot) {
    QStringList targets;
    const QString fdDir = procRoot + u'/' + QString::number(pid) + QStringLiteral("/fd");
    const QStringList fds =
        QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : fds) {
        const QString target = linkTarget(fdDir + u'/' + fd);
        if (target.startsWith(u'/'))
            targets.append(target);
    }
    return targets;
}
} // namespace

QStringList flagReadings(const QStringList& arguments, const QString& name, FlagSyntax syntax) {
    const bool joined = isJoinedCommandLine(arguments);
    // a path may hold two spaces in a row: empty words keep them
    const QStringList words = joined ? arguments.first().split(u' ') : arguments;
    for (qsizetype i = 1; i < words.size(); ++i) { // word 0 is the program
        QString value;
        const FlagMatch match = matchFlag(words[i], name, syntax, &value);
        if (match == FlagMatch::none)
            continue;
        qsizetype next = i + 1;
        if (match == FlagMatch::bare) {
            if (next >= words.size())
                return {QString()};
            value = words[next++];
        }
        if (!joined)
            return {value};
        QStringList readings{value};
        for (; next < words.size(); ++next) {
            value += u' ' + words[next];
            readings.append(value);
        }
        return readings;
    }
    return {};
}

QString commandLineValue(const QStringList& arguments, const QString& name) {
    const QStringList readings = flagReadings(arguments, name);
    return readings.isEmpty() ? QString() : readings.first();
}

QString runningDirectory(const QStringList& readings, qint64 pid, const QString& procRoot,
                         const std::function<bool(const QString&)>& confirms) {
    if (readings.size() == 1)
        return readings.first();
    QStringList directories;
    for (const QString& reading : readings) {
        if (!reading.isEmpty() && QFileInfo(reading).isDir())
            directories.append(QDir::cleanPath(reading));
    }
    if (directories.size() <= 1)
        return directories.value(0);
    if (confirms) {
        for (const QString& directory : std::as_const(directories)) {
            if (confirms(directory))
                return directory;
        }
    }
    // the deepest directory the process has a file open in: "/a b/c d" over "/a b"
    const QStringList open = openFiles(pid, procRoot);
    QString found;
    for (const QString& directory : std::as_const(directories)) {
        const QString inside = directory + u'/';
        const bool used = std::any_of(open.begin(), open.end(),
                                      [&](const QString& file) { return file.startsWith(inside); });
        if (used && directory.size() > found.size())
            found = directory;
    }
    return found;
}
