#include "Orvane/permissions/AutomationAccess.h"

#include <mutex>

namespace {
class UnansweredAutomationAccess final : public AutomationAccess {
public:
    QCoro::Task<AutomationPermissionStatus> query(QString, bool) override {
        co_return AutomationPermissionStatus::unknown;
    }
};

class InstalledAutomationAccess final : public AutomationAccess {
public:
    QCoro::Task<AutomationPermissionStatus> query(QString bundleId, bool prompt) override {
        const std::shared_ptr<AutomationAccess> access = AutomationAccess::shared();
        QCoro::Task<AutomationPermissionStatus> asking = access->query(bundleId, prompt);
        co_return co_await asking;
    }
    AutomationNote note(const QString& bundleId) const override {
        return AutomationAccess::shared()->note(bundleId);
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

std::shared_ptr<AutomationAccess> AutomationAccess::installed() {
    return std::make_shared<InstalledAutomationAccess>();
}
