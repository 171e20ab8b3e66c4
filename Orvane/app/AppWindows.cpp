#include "Orvane/app/AppWindows.h"

#include "Orvane/app/AppDelegate.h"
#include "Orvane/platform/GlobalHotkey.h"
#include "Orvane/ui/TabListView.h"
#include "Orvane/ui/onboarding/AccessibilityPermissionView.h"
#include "Orvane/ui/onboarding/OnboardingView.h"
#include "Orvane/ui/settings/SettingsWindow.h"

namespace {
// The shortcut recorder works on the hotkey facility: a shortcut another program holds is
// refused and the old one kept.
ShortcutRecorder::Backend recorderBackend(GlobalHotkey& hotkeys) {
    const QString name = QString::fromLatin1(AppDelegate::hotkeyName);
    ShortcutRecorder::Backend backend;
    backend.current = [&hotkeys, name] {
        const auto shortcut = hotkeys.shortcut(name);
        return shortcut ? QKeySequence(*shortcut) : QKeySequence();
    };
    backend.setShortcut = [&hotkeys, name](const QKeySequence& shortcut) -> std::optional<QString> {
        const auto previous = hotkeys.shortcut(name);
        hotkeys.setShortcut(name, shortcut.isEmpty() ? std::nullopt : std::optional(shortcut[0]));
        if (hotkeys.availability(name) != GlobalHotkey::Availability::inUse)
            return std::nullopt;
        hotkeys.setShortcut(name, previous);
        return QStringLiteral("%1 is in use by another program")
            .arg(shortcut.toString(QKeySequence::NativeText));
    };
    return backend;
}

} // namespace

AppWindows AppWindows::standard() {
    AppWindows windows;
    windows.makePanelContent = [](BrowserTabsManager& manager, UserDefaults& defaults,
                                  PanelMenuActions actions, std::shared_ptr<Clock> clock) {
        return new TabListView(manager, defaults, std::move(actions), std::move(clock));
    };
    windows.makeSettingsWindow = [] {
        SettingsWindow::Collaborators collaborators = SettingsWindow::Collaborators::shared();
        collaborators.hotkey = recorderBackend(GlobalHotkey::shared());
        return new SettingsWindow(collaborators);
    };
    windows.showSettingsWindow = [](QWidget* window) {
        static_cast<SettingsWindow*>(window)->showPane();
    };
    windows.makeOnboarding = [](AccessibilityManager& accessibility,
                                std::function<void()> requestAccess,
                                std::function<void()> complete) {
        OnboardingView::Collaborators collaborators =
            OnboardingView::Collaborators::shared(accessibility);
        collaborators.hotkey = recorderBackend(GlobalHotkey::shared());
        return new OnboardingView(collaborators, std::move(requestAccess), std::move(complete));
    };
    windows.makeAccessibilityPermission = [](AccessibilityManager& accessibility,
                                             std::function<void()> request,
                                             std::function<void()> continueAction) {
        return new AccessibilityPermissionView(accessibility, std::move(request),
                                               std::move(continueAction));
    };
    return windows;
}
