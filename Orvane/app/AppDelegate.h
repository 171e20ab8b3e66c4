#pragma once

#include "Orvane/app/AppMenuTarget.h"
#include "Orvane/app/AppWindows.h"
#include "Orvane/app/PanelKeys.h"
#include "Orvane/ui/onboarding/HotkeyRecorderBackend.h"

#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class AccessibilityManager;
class AppMenuManager;
class Analytics;
class BrowserTabsManager;
class Clock;
class FloatingPanel;
class GlobalHotkey;
class QMenu;
class QSystemTrayIcon;
class UserDefaults;

// The application's controller: the launch sequence, the choice between onboarding and the
// normal start, the panel with its hotkey and keys, and the rules for when the panel may show.
// A re-open (a second launch) toggles the panel with a cooldown, re-activation shows it, and both
// stay quiet while another of Orvane's windows (permission, settings, About) needs the screen.
// The hotkey is never suppressed. Until the panel exists (onboarding, or waiting for trust) the
// hotkey, `orvane --show-panel` and a second launch bring back the permission window instead, so
// closing that window never strands the process. Main thread only.
class AppDelegate final : public AppMenuTarget {
    Q_OBJECT
public:
    static constexpr double defaultPanelReopenTriggerCooldown = 0.4; // seconds
    static constexpr const char* hotkeyName = HotkeyRecorderBackend::hotkeyName;
    static constexpr QKeyCombination defaultHotkey = HotkeyRecorderBackend::defaultShortcut;
    static constexpr const char* panelWillShowNotification = "OrvanePanelWillShow";

    // What the delegate drives. Tests pass their own; `standard()` has the process-wide ones.
    struct Services {
        BrowserTabsManager* tabManager = nullptr;
        UserDefaults* defaults = nullptr;
        AccessibilityManager* accessibility = nullptr;
        GlobalHotkey* hotkeys = nullptr; // none: no system-wide hotkey
        AppMenuManager* menu = nullptr;
        Analytics* analytics = nullptr;
        std::shared_ptr<Clock> clock;
        AppWindows windows;
        std::function<void()> startMCPServer, stopMCPServer;
        // remote flags: configure, then one fetch nobody waits for
        std::function<void()> fetchRemoteConfiguration;
        std::function<void()> startUpdateChecker;
        // regular: Orvane's windows appear in the task bar; accessory: tray only
        std::function<void(bool regular)> setActivationPolicy;
        // "OrvanePanelWillShow"
        std::function<void()> postPanelWillShow;
        double panelReopenTriggerCooldown = defaultPanelReopenTriggerCooldown;
        double panelFrameSaveDelay = 5.0; // seconds after the last move
        bool createStatusItem = true;

        static Services standard();
    };

    explicit AppDelegate(Services services, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The delegate the application installed (the tray menu falls back to it).
    static AppDelegate* applicationDelegate();
    void installAsApplicationDelegate();

    // The launch sequence.
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    // A second launch while running: our equivalent of a click on the Dock icon.
    void handleAppReopenLikeTrigger();
    void applicationWillTerminate();

    void showPanel();
    void hidePanel();
    void togglePanel() override;
    void handleGlobalHotkey();
    // True when the key was consumed (see PanelKeys.h for the table).
    bool handlePanelKeyDown(const PanelKeyPress& press);

    // The reason the panel must not show by itself now, or none.
    std::optional<QString> panelSuppressionReason();
    void setSuppressPanelOnAboutUntil(double time) override { suppressPanelOnAboutUntil_ = time; }
    double suppressPanelOnAboutUntil() const { return suppressPanelOnAboutUntil_; }

    FloatingPanel* panelWindow() const;
    QWidget* permissionWindow() const;
    QWidget* settingsWindow(); // created on first use
    void showSettingsWindow(int pane = -1) override;
    bool isPanelVisible() const override;
    QSystemTrayIcon* statusItem() const;
    const Services& services() const { return services_; }

    // The line a failed hotkey grab prints, or none while the hotkey works.
    std::optional<QString> hotkeyProblem() const;

signals:
    // A line the user should see (a tray notification), e.g. a hotkey another program holds.
    void userNotice(const QString& message);

private:
    void registerDefaults();
    void registerHotkey();
    void observeDefaultsChanges();
    void observeAccessibilityTrust();
    void handleAccessibilityTrustChange(bool trusted);
    void showOnboardingWindow();
    void showAccessibilityPermissionWindow();
    void showPermissionWindow(QWidget* window, const QString& title);
    void raisePermissionWindow();
    void requestAccessibilityAccess();
    void completeOnboarding();
    void continueAfterAccessibilityPermission();
    void closePermissionWindow();
    void setUpMainInterface();
    void installEventHandlers();
    void setUpStatusItem();
    void reportHotkeyAvailability();
    void showPanelIfHidden();
    void applyDockIconPolicy();
    PanelMenuActions panelMenuActions();

    Services services_;
    QPointer<FloatingPanel> panel_;
    QPointer<QWidget> settingsWindow_;
    QPointer<QWidget> permissionWindow_;
    QPointer<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> statusMenu_;
    QObject* keyMonitor_ = nullptr;
    double lastPanelReopenTriggerAt_ = -std::numeric_limits<double>::infinity();
    double suppressPanelOnAboutUntil_ = -std::numeric_limits<double>::infinity();
    bool showIconInDockCache_ = true;
    bool trustObserved_ = false;
    std::optional<QString> reportedHotkeyProblem_;
};
