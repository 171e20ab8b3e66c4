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

// "-name value", "--name value", "-name=value" or "--name=value" (the argument after the flag,
// whatever it is); `present` tells whether the flag stands at all.
QString flagValue(const QStringList& arguments, const QString& name, bool* present = nullptr) {
    if (present)
        *present = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        if (!argument.startsWith(u'-'))
            continue;
        argument.remove(0, argument.startsWith(QLatin1String("--")) ? 2 : 1);
        if (argument == name) {
            if (present)
                *present = true;
            return i + 1 < arguments.size() ? arguments[i + 1] : QString();
        }
        if (argument.startsWith(name + u'=')) {
            if (present)
                *present = true;
            return argument.mid(name.size() + 1);
        }
    }
    return {};
}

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
    bool present = false;
    const QString value =
        flagValue(process.arguments, QStringLiteral("remote-debugging-port"), &present);
    if (!present)
        return std::nullopt;
    bool numeric = false;
    const int port = value.toInt(&numeric);
    if (!numeric)
        return defaultPort; // the flag alone, maybe followed by a page to open
    if (port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

QString profileDir(const ProcessInfo& process, const LinuxApplication& application,
                   const QString& homeDir) {
    const QString given = flagValue(process.arguments, QStringLiteral("profile"));
    if (!given.isEmpty())
        return QDir::cleanPath(given);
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
    const QString profile =
        profileDir(process, application, homeDir.isEmpty() ? QDir::homePath() : homeDir);
    std::optional<int> port = requested;
    if (*requested == 0) // the browser chose one and wrote it to its profile
        port = profile.isEmpty() ? std::nullopt : portFromServerFile(profile);
    if (!port)
        return std::nullopt;
    // the file outlives a crash and the port may be anyone's since
    if (loopbackPortOwner(quint16(*port), process.pid, procRoot) != LoopbackPortOwner::process)
        return std::nullopt;
    BiDiEndpoint endpoint;
    endpoint.pid = process.pid;
    endpoint.profileDir = profile;
    endpoint.sessionUrl = QUrl(QStringLiteral("ws://127.0.0.1:%1/session").arg(*port));
    return endpoint;
}

} // namespace BiDiDiscovery
