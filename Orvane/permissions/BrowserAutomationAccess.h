#pragma once

#include "Orvane/permissions/AutomationAccess.h"

#include <chrono>
#include <functional>

class AppleScriptExecutor;
class BiDiBrowser;
class LinuxScriptRunner;

// Automation on Linux: granted while Orvane's remote-debugging connection to the browser opens,
// denied when the browser runs but has remote debugging off or refused the connection, unknown
// when it does not run. Each browser is asked over the connection its tabs already go through,
// never a second one: a Chromium-family browser through the script runner (on the script
// execution thread, in turn with the scripts), a Firefox-family browser through its provider's
// WebDriver BiDi session (the browser allows only one session).
class BrowserAutomationAccess final : public AutomationAccess {
public:
    // The Firefox-family browser the tab listing drives, by bundle identifier; none: unknown.
    using BiDiBrowsers = std::function<std::shared_ptr<BiDiBrowser>(const QString& bundleId)>;
    // how long a Firefox-family browser may take to open the session
    static constexpr std::chrono::milliseconds defaultSessionLimit{5000};

    BrowserAutomationAccess(AppleScriptExecutor& executor,
                            std::shared_ptr<LinuxScriptRunner> runner, BiDiBrowsers bidiBrowsers,
                            std::chrono::milliseconds sessionLimit = defaultSessionLimit);

    // Opening the connection is what lets a browser ask the user, so `prompt` changes nothing
    // here: the listing opens the same connection anyway.
    QCoro::Task<AutomationPermissionStatus> query(QString bundleId, bool prompt) override;

private:
    QCoro::Task<AutomationPermissionStatus> askDevTools(QString processName);
    QCoro::Task<AutomationPermissionStatus> askBiDi(QString bundleId);

    AppleScriptExecutor& executor_;
    std::shared_ptr<LinuxScriptRunner> runner_;
    BiDiBrowsers bidiBrowsers_;
    std::chrono::milliseconds sessionLimit_;
};
