#include "Orvane/platform/bidi/BiDiDiscovery.h"

#include "Orvane/platform/LinuxApplications.h"
#include "Orvane/platform/ListeningSocketOwner.h"
#include "Orvane/platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <filesystem>

namespace {
constexpr int defaultPort = 9222; // the flag without a value

// The folders holding a browser's profiles: "~/.<configDir>" and "<config home>/<configDir>"
// ($XDG_CONFIG_HOME for the user's own home).
QStringList profileRoots(const LinuxApplication& application, const QString& homeDir) {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || homeDir != QDir::homePath())
        config = homeDir + QStringLiteral("/.config");
    return {homeDir + QStringLiteral("/.") + application.configDir,
            config + u'/' + application.configDir};
}

// A running profile is locked with a symbolic link "lock" -> "<address>:+<pid>".
bool lockedBy(const QString& profile, qint64 pid) {
    std::error_code error;
    const std::filesystem::path target =
        std::filesystem::read_symlink((profile + QStringLiteral("/lock")).toStdString(), error);
    return !error &&
           QString::fromStdString(target.string()).endsWith(QStringLiteral(":+%1").arg(pid));
}

std::optional<int> portFromServerFile(const QString& profile) {
    QFile file(profile + QStringLiteral("/WebDriverBiDiServer.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject info = QJsonDocument::fromJson(file.readAll()).object();
    const int port = info.value(QStringLiteral("ws_port")).toInt();
    if (port <= 0 || port > 65535)
        return std::nullopt;
    return port;
}
} // namespace

namespace BiDiDiscovery {

std::optional<int> requestedPort(const ProcessInfo& process) {
    const QStringList readings = flagReadings(
        process.arguments, QStringLiteral("remote-debugging-port"), FlagSyntax::equalsOrNext);
    if (readings.isEmpty())
        return std::nullopt;
    bool numeric = false;
    const int port = readings.first().toInt(&numeric);
    if (!numeric)
        return defaultPort; // the flag alone, maybe followed by a page to open
    if (port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

QString profileDir(const ProcessInfo& process, const LinuxApplication& application,
                   const QString& homeDir, const QString& procRoot) {
    const QStringList readings =
        flagReadings(process.arguments, QStringLiteral("profile"), FlagSyntax::equalsOrNext);
    if (!readings.isEmpty()) {
        const QString given =
            runningDirectory(readings, process.pid, procRoot,
                             [&](const QString& dir) { return lockedBy(dir, process.pid); });
        return given.isEmpty() ? given : QDir::cleanPath(given);
    }
    for (const QString& root : profileRoots(application, homeDir)) {
        const QSettings profiles(root + QStringLiteral("/profiles.ini"), QSettings::IniFormat);
        for (const QString& group : profiles.childGroups()) {
            if (!group.startsWith(QLatin1String("Profile")))
                continue;
            const QString path = profiles.value(group + QStringLiteral("/Path")).toString();
            if (path.isEmpty())
                continue;
            const bool relative = profiles.value(group + QStringLiteral("/IsRelative")).toInt();
            const QString profile = QDir::cleanPath(relative ? root + u'/' + path : path);
            if (lockedBy(profile, process.pid))
                return profile;
        }
    }
    return {};
}

std::optional<BiDiEndpoint> endpoint(const ProcessInfo& process,
                                     const LinuxApplication& application, const QString& procRoot,
                                     const QString& homeDir) {
    const std::optional<int> requested = requestedPort(process);
    if (!requested)
        return std::nullopt;
    QString profile =
        profileDir(process, application, homeDir.isEmpty() ? QDir::homePath() : homeDir, procRoot);
    std::optional<int> port = requested;
    if (*requested == 0) { // the browser chose one and wrote it to its profile
        // a joined command line may leave the profile open: the reading whose file names a
        // port this process listens on is the profile
        const QStringList readings =
            profile.isEmpty() ? flagReadings(process.arguments, QStringLiteral("profile"),
                                             FlagSyntax::equalsOrNext)
                              : QStringList{profile};
        port.reset();
        for (const QString& reading : readings) {
            const std::optional<int> written = portFromServerFile(reading);
            if (written && loopbackPortOwner(quint16(*written), process.pid, procRoot) ==
                               LoopbackPortOwner::process) {
                profile = QDir::cleanPath(reading);
                port = written;
                break;
            }
        }
        if (!port)
            return std::nullopt;
    } else if (loopbackPortOwner(quint16(*port), process.pid, procRoot) !=
               LoopbackPortOwner::process) {
        return std::nullopt; // the file outlives a crash and the port may be anyone's since
    }
    BiDiEndpoint endpoint;
    endpoint.pid = process.pid;
    endpoint.profileDir = profile;
    endpoint.sessionUrl = QUrl(QStringLiteral("ws://127.0.0.1:%1/session").arg(*port));
    return endpoint;
}

} // namespace BiDiDiscovery
