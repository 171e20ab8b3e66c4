#include "Orvane/platform/bidi/BiDiSessionRecord.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<qint64> nextSerial{1};

bool isPrivateDirectory(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

QString privateDirectory(const QString& path) {
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    return isPrivateDirectory(path) ? path : QString();
}

QString prefixOf(qint64 browserPid, qint64 browserStart) {
    return QStringLiteral("%1-%2-").arg(browserPid).arg(browserStart);
}
} // namespace

qint64 BiDiSessionRecord::startTimeOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.read(1024);
    // after the name (which may hold spaces and parentheses): the 22nd field is the start time
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields[19].toLongLong() : 0;
}

BiDiSessionRecord BiDiSessionRecord::forConnection(qint64 browserPid, int port) {
    BiDiSessionRecord record;
    record.browserPid = browserPid;
    record.browserStart = startTimeOf(browserPid);
    record.port = port;
    record.orvanePid = ::getpid();
    record.orvaneStart = startTimeOf(record.orvanePid);
    record.serial_ = nextSerial++;
    return record;
}

QString BiDiSessionRecord::directory() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = privateDirectory(QDir::tempPath() + QStringLiteral("/orvane-%1").arg(::getuid()));
    if (runtime.isEmpty() || !isPrivateDirectory(runtime))
        return {};
    return privateDirectory(runtime + QStringLiteral("/orvane-bidi-sessions"));
}

QString BiDiSessionRecord::path() const {
    if (!file_.isEmpty())
        return file_;
    const QString dir = directory();
    if (dir.isEmpty())
        return {};
    return dir + u'/' + prefixOf(browserPid, browserStart) +
           QStringLiteral("%1-%2.json").arg(orvanePid).arg(serial_);
}

bool BiDiSessionRecord::write() const {
    const QString file = path();
    if (file.isEmpty())
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QJsonObject object{{QStringLiteral("browserPid"), browserPid},
                             {QStringLiteral("browserStart"), browserStart},
                             {QStringLiteral("port"), port},
                             {QStringLiteral("sessionId"), sessionId},
                             {QStringLiteral("orvanePid"), orvanePid},
                             {QStringLiteral("orvaneStart"), orvaneStart},
                             {QStringLiteral("keeperPid"), keeperPid},
                             {QStringLiteral("handedOver"), handedOver}};
    out.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return out.commit();
}

void BiDiSessionRecord::remove() const {
    const QString file = path();
    if (!file.isEmpty())
        QFile::remove(file);
}

bool BiDiSessionRecord::keeperRuns() const {
    if (keeperPid <= 0)
        return false;
    // a keeper names itself on its command line (`sh -c … orvane-bidi-keeper <record>`)
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(keeperPid));
    return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("orvane-bidi-keeper");
}

bool BiDiSessionRecord::isBeingEnded() const {
    const bool orvaneGone = startTimeOf(orvanePid) != orvaneStart || orvaneStart == 0;
    return keeperRuns() && (handedOver || orvaneGone);
}

bool BiDiSessionRecord::isHeldByRunningOrvane() const {
    return !handedOver && orvaneStart != 0 && startTimeOf(orvanePid) == orvaneStart;
}

QList<BiDiSessionRecord> BiDiSessionRecord::othersFor(qint64 browserPid, const QString& ownPath) {
    QList<BiDiSessionRecord> records;
    const QString dir = directory();
    if (dir.isEmpty())
        return records;
    const qint64 browserStart = startTimeOf(browserPid);
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files);
    for (const QString& name : files) {
        const QString file = dir + u'/' + name;
        if (file == ownPath)
            continue;
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject object = QJsonDocument::fromJson(in.read(4096)).object();
        BiDiSessionRecord record;
        record.browserPid = object.value(QStringLiteral("browserPid")).toInteger();
        record.browserStart = object.value(QStringLiteral("browserStart")).toInteger();
        record.port = object.value(QStringLiteral("port")).toInt();
        record.sessionId = object.value(QStringLiteral("sessionId")).toString();
        record.orvanePid = object.value(QStringLiteral("orvanePid")).toInteger();
        record.orvaneStart = object.value(QStringLiteral("orvaneStart")).toInteger();
        record.keeperPid = object.value(QStringLiteral("keeperPid")).toInteger();
        record.handedOver = object.value(QStringLiteral("handedOver")).toBool();
        record.file_ = file;
        // the browser it was about has quit: its session went with it
        if (startTimeOf(record.browserPid) != record.browserStart) {
            if (!record.keeperRuns())
                QFile::remove(file);
            continue;
        }
        if (record.browserPid == browserPid && record.browserStart == browserStart)
            records.append(record);
    }
    return records;
}
