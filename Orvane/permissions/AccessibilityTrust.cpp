#include "Orvane/permissions/AccessibilityTrust.h"

#include <QGuiApplication>

namespace {
class DisplayAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isProcessTrusted() const override {
        return QGuiApplication::platformName() == QLatin1String("xcb");
    }
    // No desktop prompt exists: the trust screens say how to start an X11 session instead.
    void promptForTrust() override {}
};
} // namespace

std::shared_ptr<AccessibilityTrust> AccessibilityTrust::system() {
    return std::make_shared<DisplayAccessibilityTrust>();
}
