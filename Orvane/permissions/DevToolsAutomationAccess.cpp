#include "Orvane/permissions/DevToolsAutomationAccess.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/devtools/DevToolsBrowser.h"
#include "Orvane/platform/devtools/LinuxScriptRunner.h"
#include "Orvane/scripting/AppleScriptExecutor.h"

namespace {
std::optional<QString> processNameOf(const QString& bundleId) {
    for (const BrowserDefinition& definition : BrowserDefinition::supportedBrowsers()) {
        if (definition.bundleId == bundleId)
            return definition.processName;
    }
    return std::nullopt;
}

AutomationPermissionStatus statusOf(DevToolsBrowser::Access access) {
    switch (access) {
    case DevToolsBrowser::Access::granted:
        return AutomationPermissionStatus::granted;
    case DevToolsBrowser::Access::denied:
        return AutomationPermissionStatus::denied;
    case DevToolsBrowser::Access::notRunning:
        return AutomationPermissionStatus::unknown;
    }
    return AutomationPermissionStatus::unknown;
}
} // namespace

DevToolsAutomationAccess::DevToolsAutomationAccess(AppleScriptExecutor& executor,
                                                   std::shared_ptr<LinuxScriptRunner> runner)
    : executor_(executor)
    , runner_(std::move(runner)) {}

QCoro::Task<AutomationPermissionStatus> DevToolsAutomationAccess::query(QString bundleId, bool) {
    const std::optional<QString> processName = processNameOf(bundleId);
    if (!processName || !runner_)
        co_return AutomationPermissionStatus::unknown;
    auto status = std::make_shared<AutomationPermissionStatus>(AutomationPermissionStatus::unknown);
    QCoro::Task<void> asking =
        executor_.runOnExecutionThread([runner = runner_, name = *processName, status] {
            runner->refresh(); // a browser started or quit since the last script
            if (const std::shared_ptr<DevToolsBrowser> browser = runner->browser(name))
                *status = statusOf(browser->access());
        });
    co_await asking;
    co_return *status;
}
