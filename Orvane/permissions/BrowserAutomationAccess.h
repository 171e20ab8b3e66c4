#pragma once

#include "Orvane/permissions/AutomationAccess.h"

#include <QHash>

#include <chrono>
#include <functional>

class AppleScriptExecutor;
class BiDiBrowser;
class LinuxScriptRunner;

// Automation on Linux: granted while Orvane's remote-debugging connection to the browser opens,
// denied when the browser runs but has remote debugging off or refused the connection, unknown
// when it does not run or while it asks its user whether to allow Orvane (the note says so).
// Each browser is asked over the connection its tabs already go through, never a second one: a
// Chromium-family browser through the script runner (on the script execution thread, in turn
// with the scripts), a Firefox-family browser through its provider's WebDriver BiDi session (the
// browser allows only one session).
class BrowserAutomationAccess final : public AutomationAccess {
public:
    // The Firefox-family browser the tab listing drives, by bundle identifier; none: unknown.
    using BiDiBrowsers = std::function<std::shared_ptr<BiDiBrowser>(const QString& bundleId)>;
    // how long a Firefox-family browser may take to open the session
    static constexpr std::chrono::milliseconds defaultSessionLimit{5000};

    BrowserAutomationAccess(AppleScriptExecutor& executor,
                            std::shared_ptr<LinuxScriptRunner> runner, BiDiBrowsers bidiBrowsers,
                            std::chrono::milliseconds sessionLimit = defaultSessionLimit);

    // Opening the connection is what lets a browser ask the user, and the listing opens the
    // same connection anyway; a question already open is only looked at (each look is a short
    // job in the script queue, between the scripts). With `prompt` (the user pressed Request) a
    // Chromium-family browser that was declined, or left unanswered, may ask once more.
    QCoro::Task<AutomationPermissionStatus> query(QString bundleId, bool prompt) override;
    AutomationNote note(const QString& bundleId) const override { return notes_.value(bundleId); }

private:
    QCoro::Task<AutomationPermissionStatus> askDevTools(QString bundleId, QString processName,
                                                        bool prompt);
    QCoro::Task<AutomationPermissionStatus> askBiDi(QString bundleId);

    AppleScriptExecutor& executor_;
    std::shared_ptr<LinuxScriptRunner> runner_;
    BiDiBrowsers bidiBrowsers_;
    std::chrono::milliseconds sessionLimit_;
    QHash<QString, AutomationNote> notes_; // by bundle identifier
};
