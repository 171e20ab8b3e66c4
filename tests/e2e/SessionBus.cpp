#include "SessionBus.h"

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>

namespace {
qint64 busPid = 0;

void stopBus() {
    if (busPid > 0)
        ::kill(pid_t(busPid), SIGTERM);
}

// A desktop's keyring is unlocked at login: without one, a browser that shows its windows asks
// for a new keyring's password before it opens any. Kept in a home of the bus's own (never the
// user's keyrings); the daemon ends with the bus.
void unlockKeyring(const QString& address) {
    static QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    environment.insert("XDG_RUNTIME_DIR", home.path());
    QProcess keyring;
    keyring.setProcessEnvironment(environment);
    keyring.setStandardOutputFile(QProcess::nullDevice());
    keyring.setStandardErrorFile(QProcess::nullDevice());
    keyring.start("gnome-keyring-daemon", {"--unlock", "--components=secrets"});
    keyring.write("orvane-test"); // the new login keyring's password
    keyring.closeWriteChannel();
    keyring.waitForFinished(10000);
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
        const QString address = lines[0].trimmed();
        unlockKeyring(address);
        return address;
    }();
    return started;
}

std::optional<QProcessEnvironment> environment() {
    const QString bus = address();
    if (bus.isEmpty())
        return std::nullopt;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    return environment;
}

} // namespace SessionBus
