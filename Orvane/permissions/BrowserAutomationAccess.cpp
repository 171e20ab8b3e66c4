#include "Orvane/permissions/BrowserAutomationAccess.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/bidi/BiDiBrowser.h"
#include "Orvane/platform/devtools/DevToolsBrowser.h"
#include "Orvane/platform/devtools/LinuxScriptRunner.h"
#include "Orvane/scripting/AppleScriptExecutor.h"

namespace {
AutomationPermissionStatus statusOf(BrowserAccess access) {
    switch (access) {
    case BrowserAccess::granted:
        return AutomationPermissionStatus::granted;
    case BrowserAccess::denied:
        return AutomationPermissionStatus::denied;
    case BrowserAccess::asking: // until the user answers
    case BrowserAccess::notRunning:
        return AutomationPermissionStatus::unknown;
    }
    return AutomationPermissionStatus::unknown;
}

// What one look at a Chromium-family browser found (written on the execution thread).
struct DevToolsAnswer {
    BrowserAccess access = BrowserAccess::notRunning;
    QString reason;
};
} // namespace

BrowserAutomationAccess::BrowserAutomationAccess(AppleScriptExecutor& executor,
                                                 std::shared_ptr<LinuxScriptRunner> runner,
                                                 BiDiBrowsers bidiBrowsers,
                                                 std::chrono::milliseconds sessionLimit)
    : executor_(executor)
    , runner_(std::move(runner))
    , bidiBrowsers_(std::move(bidiBrowsers))
    , sessionLimit_(sessionLimit) {}

QCoro::Task<AutomationPermissionStatus> BrowserAutomationAccess::query(QString bundleId,
                                                                       bool prompt) {
    const BrowserDefinition* row = BrowserDefinition::withBundleId(bundleId);
    if (!row)
        co_return AutomationPermissionStatus::unknown;
    switch (row->engine) {
    case BrowserEngine::chromium: {
        QCoro::Task<AutomationPermissionStatus> asking =
            askDevTools(bundleId, row->processName, prompt);
        co_return co_await asking;
    }
    case BrowserEngine::firefox: {
        QCoro::Task<AutomationPermissionStatus> asking = askBiDi(bundleId);
        co_return co_await asking;
    }
    case BrowserEngine::safari:
    case BrowserEngine::arc:
        break; // no Linux build to connect to
    }
    co_return AutomationPermissionStatus::unknown;
}

QCoro::Task<AutomationPermissionStatus>
BrowserAutomationAccess::askDevTools(QString bundleId, QString processName, bool prompt) {
    if (!runner_)
        co_return AutomationPermissionStatus::unknown;
    auto answer = std::make_shared<DevToolsAnswer>();
    QCoro::Task<void> looking =
        executor_.runOnExecutionThread([runner = runner_, processName, answer, prompt] {
            runner->refresh(); // a browser started or quit since the last script
            const std::shared_ptr<DevToolsBrowser> browser = runner->browser(processName);
            if (!browser)
                return;
            if (prompt)
                browser->allowAsking();
            answer->access = browser->access(&answer->reason);
        });
    co_await looking;
    notes_.insert(bundleId,
                  AutomationNote{answer->access == BrowserAccess::asking, answer->reason});
    co_return statusOf(answer->access);
}

QCoro::Task<AutomationPermissionStatus> BrowserAutomationAccess::askBiDi(QString bundleId) {
    const std::shared_ptr<BiDiBrowser> browser = bidiBrowsers_ ? bidiBrowsers_(bundleId) : nullptr;
    if (!browser)
        co_return AutomationPermissionStatus::unknown;
    // reads the process table again and opens the session the listing then keeps using
    QCoro::Task<BrowserAccess> asking = browser->access(QDeadlineTimer(sessionLimit_));
    const BrowserAccess access = co_await asking;
    notes_.insert(bundleId, AutomationNote{false, browser->accessReason()});
    co_return statusOf(access);
}
