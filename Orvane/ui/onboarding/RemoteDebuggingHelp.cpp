#include "Orvane/ui/onboarding/RemoteDebuggingHelp.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/LinuxApplications.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString portFlag = QStringLiteral("--remote-debugging-port=0");
const QString userEntries = QStringLiteral("~/.local/share/applications/");

QString commandFor(const QString& desktopId, const QString& configDir) {
    QString command = desktopId;
    command.chop(int(qstrlen(".desktop")));
    // the profile path is ours and holds no blanks; $HOME stays for the user's shell to expand
    return command + u' ' + portFlag + QStringLiteral(" --user-data-dir=$HOME/.config/") +
           configDir + QStringLiteral("-orvane");
}

const LinuxApplication* applicationOf(const BrowserDefinition& browser) {
    return browser.bundleId ? linuxApplication(*browser.bundleId) : nullptr;
}

// The entry the workspace found when it is one of the browser's own, else its usual one.
QString desktopIdOf(const LinuxApplication& application, const QString& desktopEntry) {
    const QString found = QFileInfo(desktopEntry).fileName();
    return application.desktopIds.contains(found) ? found : application.desktopIds.first();
}

QString programOf(const QString& desktopId) {
    return desktopId.left(desktopId.size() - int(qstrlen(".desktop")));
}

// Paths come from the desktop's data directories: quoted for the shell unless plainly safe.
QString shellWord(const QString& path) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

bool isFirefoxFamily(const BrowserDefinition& browser) {
    return browser.engine == BrowserEngine::firefox;
}

} // namespace

QString RemoteDebuggingHelp::explanation(const BrowserDefinition& browser) {
    if (isFirefoxFamily(browser)) {
        return QCoreApplication::translate(
                   "RemoteDebuggingHelp",
                   "To let Orvane reach %1, quit it, then start it again with a remote-debugging "
                   "port:")
            .arg(browser.name);
    }
    return QCoreApplication::translate(
               "RemoteDebuggingHelp",
               "To let Orvane reach %1, turn on remote debugging at "
               "chrome://inspect/#remote-debugging and allow Orvane's connection, or start it "
               "with a debugging port and its own profile:")
        .arg(browser.name);
}

QString RemoteDebuggingHelp::launchCommand(const BrowserDefinition& browser,
                                           const QString& desktopEntry) {
    const LinuxApplication* application = applicationOf(browser);
    if (!application || application->desktopIds.isEmpty())
        return fallbackLaunchCommand();
    const QString desktopId = desktopIdOf(*application, desktopEntry);
    // the Firefox family accepts the port on the user's own profile
    if (isFirefoxFamily(browser))
        return programOf(desktopId) + u' ' + portFlag;
    return commandFor(desktopId, application->configDir);
}

std::optional<QString> RemoteDebuggingHelp::desktopEntryCommand(const BrowserDefinition& browser,
                                                                const QString& desktopEntry) {
    const LinuxApplication* application = applicationOf(browser);
    if (!isFirefoxFamily(browser) || !application || application->desktopIds.isEmpty())
        return std::nullopt;
    const QString desktopId = desktopIdOf(*application, desktopEntry);
    const QString source = QFileInfo(desktopEntry).fileName() == desktopId
                               ? desktopEntry
                               : QStringLiteral("/usr/share/applications/") + desktopId;
    // every command of the entry gets the port, once however often this runs
    const QString script =
        QStringLiteral("'/--remote-debugging-port/!s/^Exec=.*/& %1/'").arg(portFlag);
    const QString target = userEntries + desktopId;
    // the user's own entry already overrides the system's: edited in place (reading and writing
    // one file in one command would empty it)
    if (QFileInfo(source).absoluteFilePath() ==
        QDir::homePath() + QStringLiteral("/.local/share/applications/") + desktopId)
        return QStringLiteral("sed -i ") + script + u' ' + target;
    return QStringLiteral("mkdir -p ~/.local/share/applications && sed ") + script + u' ' +
           shellWord(source) + QStringLiteral(" > ") + target;
}

QString RemoteDebuggingHelp::desktopEntryExplanation() {
    return QCoreApplication::translate(
        "RemoteDebuggingHelp",
        "To have it start that way from the applications menu, put a copy of its desktop entry "
        "with the flag added in ~/.local/share/applications:");
}

std::optional<QString> RemoteDebuggingHelp::warning(const BrowserDefinition& browser) {
    if (!isFirefoxFamily(browser))
        return std::nullopt;
    return QCoreApplication::translate(
               "RemoteDebuggingHelp",
               "While the port is open, any program on this computer can drive %1 as Orvane "
               "does, its pages and cookies included.")
        .arg(browser.name);
}

QString RemoteDebuggingHelp::fallbackLaunchCommand() {
    return commandFor(QStringLiteral("chromium.desktop"), QStringLiteral("chromium"));
}
