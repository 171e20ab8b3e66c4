#pragma once

#include "BenchMemory.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

// Browser processes on this machine that are not ours (their main processes): pid and program.
inline QList<std::pair<qint64, QString>> otherBrowsers(qint64 ours) {
    QList<std::pair<qint64, QString>> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == ours || pid == ::getpid() || Memory::parentOf(pid) == ours)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = cmdline.readAll();
        const QByteArray program = line.left(line.indexOf('\0'));
        const bool browser = program.endsWith("chromium") || program.endsWith("firefox") ||
                             program.endsWith("firefox-esr") || program.endsWith("chrome");
        // the main process only: helpers name their type
        if (browser && !line.contains("--type="))
            found.append({pid, QString::fromLocal8Bit(program)});
    }
    return found;
}

// The machine's process table without the browsers another program left running (links into
// /proc), so that they are neither listed nor asked while reading it costs what it costs on
// the machine; the ones left out are printed.
class OwnProcessTable {
public:
    explicit OwnProcessTable(qint64 browserPid) {
        QSet<qint64> leftOut;
        QStringList told;
        for (const auto& [pid, program] : otherBrowsers(browserPid)) {
            leftOut.insert(pid);
            told << QStringLiteral("%1 (%2)").arg(program).arg(pid);
        }
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (number && !leftOut.contains(pid))
                QFile::link(QStringLiteral("/proc/") + entry, dir_.filePath(entry));
        }
        QFile::link(QStringLiteral("/proc/self/net"), dir_.filePath(QStringLiteral("net")));
        if (!told.isEmpty())
            std::printf("  ignored, not ours: %s\n", qPrintable(told.join(QStringLiteral(", "))));
    }
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};
