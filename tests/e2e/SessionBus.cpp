#include "SessionBus.h"

#include <QProcess>

#include <csignal>
#include <cstdlib>

namespace {
qint64 busPid = 0;

void stopBus() {
    if (busPid > 0)
        ::kill(pid_t(busPid), SIGTERM);
}
} // namespace

namespace SessionBus {

QString address() {
    static const QString started = [] {
        // --fork: the daemon lives on its own; the two lines tell where and who it is
        QProcess daemon;
        daemon.setStandardErrorFile(QProcess::nullDevice());
        daemon.start(QStringLiteral("dbus-daemon"),
                     {"--session", "--fork", "--print-address=1", "--print-pid=1"});
        if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0)
            return QString();
        const QStringList lines =
            QString::fromUtf8(daemon.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() < 2)
            return QString();
        busPid = lines[1].trimmed().toLongLong();
        std::atexit(stopBus);
        return lines[0].trimmed();
    }();
    return started;
}

} // namespace SessionBus
