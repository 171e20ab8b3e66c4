#include "Orvane/app/AppWindows.h"

#include "Orvane/app/AppDelegate.h"
#include "Orvane/tabs/BrowserTabsManager.h"
#include "Orvane/ui/TabListView.h"
#include "Orvane/ui/onboarding/AccessibilityPermissionView.h"
#include "Orvane/ui/onboarding/OnboardingView.h"
#include "Orvane/ui/settings/SettingsWindow.h"

AppWindows AppWindows::standard() {
    AppWindows windows;
    windows.makePanelContent = [](BrowserTabsManager& manager, UserDefaults& defaults,
                                  PanelMenuActions actions, std::shared_ptr<Clock> clock) {
        auto* view = new TabListView(manager, defaults, std::move(actions), std::move(clock));
        view->setFaviconSource(&manager); // the manager keeps the rows' icons
        return view;
    };
    windows.makeSettingsWindow = [] { return new SettingsWindow(); };
    windows.showSettingsWindow = [](QWidget* window, int pane) {
        static_cast<SettingsWindow*>(window)->showPane(pane);
    };
    windows.makeOnboarding = [](AccessibilityManager& accessibility,
                                std::function<void()> requestAccess,
                                std::function<void()> complete) {
        return new OnboardingView(accessibility, std::move(requestAccess), std::move(complete));
    };
    windows.makeAccessibilityPermission = [](AccessibilityManager& accessibility,
                                             std::function<void()> request,
                                             std::function<void()> continueAction) {
        return new AccessibilityPermissionView(accessibility, std::move(request),
                                               std::move(continueAction));
    };
    return windows;
}
