#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <sys/types.h>

// A process's memory as /proc/<pid>/smaps_rollup tells it, in KiB: resident (RSS, what `ps` and
// system monitors show) and proportional (PSS: shared pages divided among their users).
// `withDescendants` adds every process below it (a helper's engine processes).
struct Memory {
    long rssKiB = 0;
    long pssKiB = 0;
    // the process's own pages (heap, anonymous maps), as against library and other file pages
    // that are shared and can be read back from disk
    long anonymousKiB = 0;
    int processes = 0;

    static Memory of(qint64 pid, bool withDescendants = false) {
        Memory total;
        if (pid <= 0)
            return total;
        total.add(pid);
        if (withDescendants) {
            QList<qint64> family{pid};
            const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
            for (bool grew = true; grew;) {
                grew = false;
                for (const QString& entry : all) {
                    bool number = false;
                    const qint64 candidate = entry.toLongLong(&number);
                    if (number && !family.contains(candidate) &&
                        family.contains(parentOf(candidate))) {
                        family.append(candidate);
                        total.add(candidate);
                        grew = true;
                    }
                }
            }
        }
        return total;
    }

    static qint64 parentOf(qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        // the command name may hold spaces: the fields after it follow the last ')'
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
    }

    double rssMiB() const { return double(rssKiB) / 1024.0; }
    double pssMiB() const { return double(pssKiB) / 1024.0; }

    void print(const char* label) const {
        if (processes > 1)
            std::printf("%-56s RSS %.1f MiB, PSS %.1f MiB, anonymous %.1f MiB (%d processes)\n",
                        label, rssMiB(), pssMiB(), anonymousKiB / 1024.0, processes);
        else
            std::printf("%-56s RSS %.1f MiB, PSS %.1f MiB, anonymous %.1f MiB\n", label, rssMiB(),
                        pssMiB(), anonymousKiB / 1024.0);
        std::fflush(stdout);
    }

    // Whether the process has a library whose path holds `name` mapped.
    static bool maps(qint64 pid, const char* name) {
        QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(name);
    }

private:
    void add(qint64 pid) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            return;
        ++processes;
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            const auto value = [&] {
                return line.mid(line.indexOf(':') + 1).simplified().split(' ').first().toLong();
            };
            if (line.startsWith("Rss:"))
                rssKiB += value();
            else if (line.startsWith("Pss:"))
                pssKiB += value();
            else if (line.startsWith("Anonymous:"))
                anonymousKiB += value();
        }
    }
};
