#include "Orvane/platform/devtools/DevToolsDiscovery.h"

#include "Orvane/platform/LinuxApplications.h"
#include "Orvane/platform/ProcessTable.h"

#include <QDir>
#include <QFile>

namespace DevToolsDiscovery {

QString userDataDir(const ProcessInfo& process, const LinuxApplication& application) {
    const QString given = commandLineValue(process.arguments, QStringLiteral("user-data-dir"));
    if (!given.isEmpty())
        return QDir::cleanPath(given);
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + u'/' + application.configDir;
}

std::optional<DevToolsEndpoint> endpoint(const ProcessInfo& process,
                                         const LinuxApplication& application) {
    const QString profile = userDataDir(process, application);
    QFile file(profile + QStringLiteral("/DevToolsActivePort"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return std::nullopt;
    bool numeric = false;
    const int port = lines[0].trimmed().toInt(&numeric);
    const QString path = lines[1].trimmed();
    if (!numeric || port <= 0 || port > 65535 || !path.startsWith(QLatin1String("/devtools/")))
        return std::nullopt;
    // a file left by an earlier run with another port
    const QString requested =
        commandLineValue(process.arguments, QStringLiteral("remote-debugging-port"));
    if (!requested.isEmpty() && requested != QLatin1String("0") &&
        requested != QString::number(port))
        return std::nullopt;
    DevToolsEndpoint endpoint;
    endpoint.pid = process.pid;
    endpoint.userDataDir = profile;
    endpoint.browserUrl = QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path));
    return endpoint;
}

} // namespace DevToolsDiscovery
