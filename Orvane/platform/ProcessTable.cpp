#include "Orvane/platform/ProcessTable.h"

#include <QDir>
#include <QFile>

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

QString commandLineValue(const QStringList& arguments, const QString& name) {
    const QString prefix = QStringLiteral("--") + name + u'=';
    for (const QString& argument : arguments) {
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    }
    return {};
}
