#include "Orvane/platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Runs for every process at every listing: a plain readlink costs a third of QFileInfo's
QString linkTarget(const QByteArray& path) {
    char target[4096];
    const ssize_t length = ::readlink(path.constData(), target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, length)) : QString();
}

// The process table is read at every listing, most of it only to be passed over: its files are
// read without Qt's file objects, which stat each entry and allocate for each read.
QByteArray readUpTo(const QByteArray& path, qsizetype limit) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray content;
    char buffer[4096];
    while (content.size() < limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        content.append(buffer, n);
    }
    ::close(fd);
    return content.left(limit);
}

// The 20th field of /proc/PID/stat; the name before it may hold spaces and parentheses.
int threadsOf(const QByteArray& processDir) {
    const QByteArray line = readUpTo(processDir + "/stat", 1024);
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return 0;
    // after the name: state, parent, ... the thread count is the 18th
    qsizetype position = nameEnd + 2;
    for (int field = 0; field < 17 && position > 0; ++field)
        position = line.indexOf(' ', position) + 1;
    if (position <= 0)
        return 0;
    const qsizetype end = line.indexOf(' ', position);
    return line.mid(position, end < 0 ? -1 : end - position).toInt();
}

QStringList argumentsOf(const QByteArray& processDir) {
    QStringList arguments;
    const QByteArray raw = readUpTo(processDir + "/cmdline", 1 << 22);
    for (const QByteArray& argument : raw.split('\0')) {
        if (!argument.isEmpty())
            arguments.append(QString::fromLocal8Bit(argument));
    }
    return arguments;
}

// The names of the numeric entries of `procRoot`, one per process, in the order of their names.
QList<QByteArray> processEntries(const QByteArray& procRoot) {
    QList<QByteArray> entries;
    DIR* dir = ::opendir(procRoot.constData());
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (*name && std::all_of(name, name + std::strlen(name),
                                 [](char c) { return c >= '0' && c <= '9'; }))
            entries.append(QByteArray(name));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::optional<ProcessInfo> readProcess(const QByteArray& processDir, qint64 pid,
                                       const WantedExecutable& wanted) {
    ProcessInfo process;
    process.executable = linkTarget(processDir + "/exe");
    if (process.executable.isEmpty())
        return std::nullopt; // gone meanwhile, or not ours to read
    if (wanted && !wanted(process.executable))
        return std::nullopt;
    process.pid = pid;
    process.threadCount = threadsOf(processDir);
    process.arguments = argumentsOf(processDir);
    return process;
}
} // namespace

QList<ProcessInfo> runningProcesses(const QString& procRoot, const WantedExecutable& wanted) {
    QList<ProcessInfo> processes;
    const QByteArray root = QFile::encodeName(procRoot);
    for (const QByteArray& entry : processEntries(root)) {
        if (auto process = readProcess(root + '/' + entry, entry.toLongLong(), wanted))
            processes.append(std::move(*process));
    }
    return processes;
}

QList<qint64> processIds(const QString& procRoot) {
    QList<qint64> ids;
    for (const QByteArray& entry : processEntries(QFile::encodeName(procRoot)))
        ids.append(entry.toLongLong());
    return ids;
}

std::optional<ProcessInfo> readProcess(const QString& procRoot, qint64 pid,
                                       const WantedExecutable& wanted) {
    return readProcess(QFile::encodeName(procRoot + u'/' + QString::number(pid)), pid, wanted);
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
        const QString target = linkTarget(QFile::encodeName(fdDir + u'/' + fd));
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
