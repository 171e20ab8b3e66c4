#include "Orvane/platform/devtools/DevToolsDiscovery.h"

#include "Orvane/platform/LinuxApplications.h"
#include "Orvane/platform/ListeningSocketOwner.h"
#include "Orvane/platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
QString defaultUserDataDir(const LinuxApplication& application) {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + u'/' + application.configDir;
}

// A running profile holds "SingletonLock" -> "<host name>-<pid>".
bool lockNames(const QString& profile, qint64 pid) {
    return QFileInfo(profile + QStringLiteral("/SingletonLock"))
        .symLinkTarget()
        .endsWith(QStringLiteral("-%1").arg(pid));
}

QString profileOf(const ProcessInfo& process, const LinuxApplication& application,
                  const QStringList& readings, const QString& procRoot) {
    if (readings.isEmpty())
        return defaultUserDataDir(application);
    return runningDirectory(
        readings, process.pid, procRoot,
        [pid = process.pid](const QString& dir) { return lockNames(dir, pid); });
}

DevToolsInstance endpointIn(const QString& profile, const ProcessInfo& process,
                            const QString& procRoot, const QUrl& verified) {
    DevToolsInstance instance;
    instance.pid = process.pid;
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
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path));
    const LoopbackPortOwner owner = url == verified
                                        ? LoopbackPortOwner::process
                                        : loopbackPortOwner(quint16(port), process.pid, procRoot);
    if (owner != LoopbackPortOwner::process) {
        const QString what = owner == LoopbackPortOwner::nobody
                                 ? QStringLiteral("nothing listens on port %1 named in its "
                                                  "DevToolsActivePort file")
                                 : QStringLiteral("port %1 named in its DevToolsActivePort file "
                                                  "belongs to another process");
        instance.unreachable =
            what.arg(port) + QStringLiteral(" (the file is left from an earlier run)");
        return instance;
    }
    DevToolsEndpoint endpoint;
    endpoint.pid = process.pid;
    endpoint.userDataDir = profile;
    endpoint.browserUrl = url;
    instance.endpoint = endpoint;
    return instance;
}
} // namespace

namespace DevToolsDiscovery {

QString userDataDir(const ProcessInfo& process, const LinuxApplication& application,
                    const QString& procRoot) {
    const QStringList readings = flagReadings(process.arguments, QStringLiteral("user-data-dir"));
    const QString profile = profileOf(process, application, readings, procRoot);
    return profile.isEmpty() ? profile : QDir::cleanPath(profile);
}

DevToolsInstance instance(const ProcessInfo& process, const LinuxApplication& application,
                          const QString& procRoot, const QUrl& verified) {
    const QStringList readings = flagReadings(process.arguments, QStringLiteral("user-data-dir"));
    const QString profile = profileOf(process, application, readings, procRoot);
    if (!profile.isEmpty())
        return endpointIn(QDir::cleanPath(profile), process, procRoot, verified);
    // nothing on disk tells which reading is the profile: the one whose port file names a port
    // this process listens on is
    for (const QString& reading : readings) {
        if (!QFileInfo(reading).isDir())
            continue;
        DevToolsInstance found = endpointIn(QDir::cleanPath(reading), process, procRoot, verified);
        if (found.endpoint)
            return found;
    }
    DevToolsInstance instance;
    instance.pid = process.pid;
    instance.unreachable =
        QStringLiteral("its profile directory cannot be told from its command line");
    return instance;
}

} // namespace DevToolsDiscovery
