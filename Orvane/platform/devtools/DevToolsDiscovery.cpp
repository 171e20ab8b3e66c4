#include "Orvane/platform/devtools/DevToolsDiscovery.h"

#include "Orvane/platform/LinuxApplications.h"
#include "Orvane/platform/ListeningSocketOwner.h"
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

DevToolsInstance instance(const ProcessInfo& process, const LinuxApplication& application,
                          const QString& procRoot) {
    DevToolsInstance instance;
    instance.pid = process.pid;
    const QString profile = userDataDir(process, application);
    QFile file(profile + QStringLiteral("/DevToolsActivePort"));
    if (!file.open(QIODevice::ReadOnly)) {
        instance.unreachable = QStringLiteral("remote debugging is off");
        return instance;
    }
    const QStringList lines = QString::fromUtf8(file.read(4096)).split(u'\n', Qt::SkipEmptyParts);
    bool numeric = false;
    const int port = lines.isEmpty() ? 0 : lines[0].trimmed().toInt(&numeric);
    const QString path = lines.size() < 2 ? QString() : lines[1].trimmed();
    if (!numeric || port <= 0 || port > 65535 || !path.startsWith(QLatin1String("/devtools/"))) {
        instance.unreachable = QStringLiteral("its DevToolsActivePort file cannot be read");
        return instance;
    }
    const QString requested =
        commandLineValue(process.arguments, QStringLiteral("remote-debugging-port"));
    if (!requested.isEmpty() && requested != QLatin1String("0") &&
        requested != QString::number(port)) {
        instance.unreachable =
            QStringLiteral("its DevToolsActivePort file names port %1, not the port %2 it was "
                           "started with (the file is left from an earlier run)")
                .arg(port)
                .arg(requested);
        return instance;
    }
    switch (loopbackPortOwner(quint16(port), process.pid, procRoot)) {
    case LoopbackPortOwner::process:
        break;
    case LoopbackPortOwner::anotherProcess:
        instance.unreachable =
            QStringLiteral("port %1 named in its DevToolsActivePort file belongs to another "
                           "process (the file is left from an earlier run)")
                .arg(port);
        return instance;
    case LoopbackPortOwner::nobody:
        instance.unreachable =
            QStringLiteral("nothing listens on port %1 named in its DevToolsActivePort file "
                           "(the file is left from an earlier run)")
                .arg(port);
        return instance;
    }
    DevToolsEndpoint endpoint;
    endpoint.pid = process.pid;
    endpoint.userDataDir = profile;
    endpoint.browserUrl = QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path));
    instance.endpoint = endpoint;
    return instance;
}

} // namespace DevToolsDiscovery
