#include "Orvane/ui/onboarding/RemoteDebuggingHelp.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/LinuxApplications.h"

#include <QCoreApplication>

namespace {

QString commandFor(const QString& desktopId, const QString& configDir) {
    QString command = desktopId;
    command.chop(int(qstrlen(".desktop")));
    // the profile path is ours and holds no blanks; $HOME stays for the user's shell to expand
    return command + QStringLiteral(" --remote-debugging-port=0 --user-data-dir=$HOME/.config/") +
           configDir + QStringLiteral("-orvane");
}

} // namespace

QString RemoteDebuggingHelp::explanation(const BrowserDefinition& browser) {
    return QCoreApplication::translate(
               "RemoteDebuggingHelp",
               "To let Orvane reach %1, turn on remote debugging at "
               "chrome://inspect/#remote-debugging and allow Orvane's connection, or start it "
               "with a debugging port and its own profile:")
        .arg(browser.name);
}

QString RemoteDebuggingHelp::launchCommand(const BrowserDefinition& browser) {
    const LinuxApplication* application =
        browser.bundleId ? linuxApplication(*browser.bundleId) : nullptr;
    if (!application || application->desktopIds.isEmpty())
        return fallbackLaunchCommand();
    return commandFor(application->desktopIds.first(), application->configDir);
}

QString RemoteDebuggingHelp::fallbackLaunchCommand() {
    return commandFor(QStringLiteral("chromium.desktop"), QStringLiteral("chromium"));
}
