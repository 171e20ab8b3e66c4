#pragma once

#include "Orvane/permissions/AutomationAccess.h"

class AppleScriptExecutor;
class LinuxScriptRunner;

// Automation on Linux: granted while the browser's DevTools connection is open, denied when the
// browser runs but has remote debugging off or refused the connection, unknown when it does not
// run. The question is put to the same runner the scripts use (one connection per browser, so
// the user is asked once), on the script execution thread, in turn with the scripts.
class DevToolsAutomationAccess final : public AutomationAccess {
public:
    DevToolsAutomationAccess(AppleScriptExecutor& executor,
                             std::shared_ptr<LinuxScriptRunner> runner);

    // Opening the connection is what lets the browser ask, so `prompt` changes nothing here:
    // the listing opens the same connection anyway.
    QCoro::Task<AutomationPermissionStatus> query(QString bundleId, bool prompt) override;

private:
    AppleScriptExecutor& executor_;
    std::shared_ptr<LinuxScriptRunner> runner_;
};
