#include "Orvane/app/AccessibilityTrust.h"

namespace {
// Until the permission watcher of the platform layer is wired in, an X11 session is trusted.
class SessionTrust final : public AccessibilityTrust {
public:
    bool isTrusted() const override { return true; }
    void checkTrust(bool) override {}
};
} // namespace

AccessibilityTrust& AccessibilityTrust::shared() {
    static auto* trust = new SessionTrust; // lives as long as the process
    return *trust;
}
