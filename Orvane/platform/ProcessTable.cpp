#include "Orvane/platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
        process.executable = QFileInfo(processDir + QStringLiteral("/exe")).symLinkTarget();
        if (process.executable.isEmpty())
            continue; // gone meanwhile, or not ours to read
        if (wanted && !wanted(process.executable))
            continue;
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
