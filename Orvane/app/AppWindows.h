#pragma once

#include <functional>

#include <memory>

class AccessibilityManager;
class BrowserTabsManager;
class Clock;
class QWidget;
class UserDefaults;
struct PanelMenuActions;

// The windows the shell opens whose content belongs to the user-interface layer. Tests replace
// them with plain widgets.
struct AppWindows {
    // The panel's content (the tab list).
    std::function<QWidget*(BrowserTabsManager&, UserDefaults&, PanelMenuActions,
                           std::shared_ptr<Clock>)>
        makePanelContent;
    // The settings window, created once and kept.
    std::function<QWidget*()> makeSettingsWindow;
    // Shows the settings window in front with the pane at `pane` (-1: the one last shown).
    std::function<void(QWidget* settingsWindow, int pane)> showSettingsWindow;
    // The onboarding flow; `requestAccess` asks for Accessibility, `complete` ends onboarding.
    std::function<QWidget*(AccessibilityManager&, std::function<void()> requestAccess,
                           std::function<void()> complete)>
        makeOnboarding;
    // The Accessibility page alone, for a launch without trust.
    std::function<QWidget*(AccessibilityManager&, std::function<void()> request,
                           std::function<void()> continueAction)>
        makeAccessibilityPermission;

    // The application's own screens.
    static AppWindows standard();
};
