#include "Orvane/platform/LinuxWorkspace.h"

#include "Orvane/platform/LinuxApplications.h"
#include "Orvane/platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

QString desktopEntryValue(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

namespace {

bool isUsableEntry(const QString& path) {
    if (desktopEntryValue(path, QStringLiteral("Hidden")) == QLatin1String("true"))
        return false;
    // TryExec names the program that must exist for the entry to count as installed.
    const QString tryExec = desktopEntryValue(path, QStringLiteral("TryExec"));
    if (tryExec.isEmpty())
        return true;
    return QFileInfo(tryExec).isAbsolute() ? QFileInfo(tryExec).isExecutable()
                                           : !QStandardPaths::findExecutable(tryExec).isEmpty();
}
} // namespace

LinuxWorkspace::LinuxWorkspace()
    : LinuxWorkspace(defaultDataDirs()) {}

LinuxWorkspace::LinuxWorkspace(QStringList dataDirs, QString procRoot)
    : dataDirs_(std::move(dataDirs))
    , procRoot_(std::move(procRoot)) {}

QStringList LinuxWorkspace::defaultDataDirs() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{home} + system.split(u':', Qt::SkipEmptyParts);
}

std::optional<QString> LinuxWorkspace::urlForApplication(const QString& bundleId) const {
    const LinuxApplication* application = linuxApplication(bundleId);
    if (!application)
        return std::nullopt;
    for (const QString& desktopId : application->desktopIds) {
        for (const QString& dir : dataDirs_) {
            const QString path = dir + QStringLiteral("/applications/") + desktopId;
            if (QFileInfo::exists(path) && isUsableEntry(path))
                return path;
        }
    }
    return std::nullopt;
}

std::optional<QIcon> LinuxWorkspace::icon(const QString& location) const {
    const QString name = desktopEntryValue(location, QStringLiteral("Icon"));
    if (name.isEmpty())
        return std::nullopt;
    QIcon icon;
    if (QFileInfo(name).isAbsolute()) {
        if (QFileInfo::exists(name))
            icon = QIcon(name);
    } else {
        icon = QIcon::fromTheme(name);
    }
    if (icon.isNull())
        return std::nullopt;
    return icon;
}

bool LinuxWorkspace::isApplicationRunning(const QString& bundleId) const {
    const LinuxApplication* application = linuxApplication(bundleId);
    if (!application)
        return false;
    const QList<ProcessInfo> processes = this->processes();
    return std::any_of(processes.begin(), processes.end(), [&](const ProcessInfo& process) {
        return application->isBrowserProcess(process);
    });
}

bool LinuxWorkspace::isAvailable(const QString& bundleId) const {
    return linuxApplication(bundleId) != nullptr;
}

QList<ProcessInfo> LinuxWorkspace::processes() const {
    std::lock_guard guard(cacheMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (cachedProcesses_.isEmpty() || now - cachedAt_ > processTableLifetime) {
        // only browsers are asked about: the others' command lines are never read
        cachedProcesses_ = runningProcesses(procRoot_, [](const QString& executable) {
            const QList<LinuxApplication>& applications = linuxApplications();
            return std::any_of(applications.begin(), applications.end(),
                               [&](const LinuxApplication& application) {
                                   return application.isExecutable(executable);
                               });
        });
        cachedAt_ = now;
    }
    return cachedProcesses_;
}
