#include "Orvane/permissions/AutomationAccess.h"

#include <mutex>

namespace {
class UnansweredAutomationAccess final : public AutomationAccess {
public:
    QCoro::Task<AutomationPermissionStatus> query(QString, bool) override {
        co_return AutomationPermissionStatus::unknown;
    }
};

std::mutex sharedMutex;
std::shared_ptr<AutomationAccess>& sharedAccess() {
    static std::shared_ptr<AutomationAccess> access =
        std::make_shared<UnansweredAutomationAccess>();
    return access;
}
} // namespace

std::shared_ptr<AutomationAccess> AutomationAccess::shared() {
    std::lock_guard guard(sharedMutex);
    return sharedAccess();
}

void AutomationAccess::setShared(std::shared_ptr<AutomationAccess> access) {
    std::lock_guard guard(sharedMutex);
    sharedAccess() = std::move(access);
}
