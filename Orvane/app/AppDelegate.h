#pragma once

#include "Orvane/app/AppWindows.h"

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
class QSystemTrayIcon;
class UserDefaults;

// One key press as the panel's key handling sees it.
struct PanelKeyPress {
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;
    bool isAutoRepeat = false;
    bool inPanel = false; // the key went to one of the panel's widgets
};

// The application's controller: the launch sequence, the choice between onboarding and the
// normal start, the panel with its hotkey and keys, and the rules for when the panel may show.
// A re-open (a second launch) toggles the panel with a cooldown, re-activation shows it, and both
// stay quiet while another of Orvane's windows (permission, settings, About) needs the screen.
// The hotkey is never suppressed. Main thread only.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultPanelReopenTriggerCooldown = 0.4; // seconds
    static constexpr double aboutPanelSuppressDuration = 3.0;        // seconds
    static constexpr const char* hotkeyName = "showFloatingPanel";
    static constexpr QKeyCombination defaultHotkey{Qt::AltModifier, Qt::Key_Tab};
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
    void togglePanel();
    void handleGlobalHotkey();
    // True when the key was consumed.
    bool handlePanelKeyDown(const PanelKeyPress& press);

    // The reason the panel must not show by itself now, or none.
    std::optional<QString> panelSuppressionReason();
    void setSuppressPanelOnAboutUntil(double time) { suppressPanelOnAboutUntil_ = time; }
    double suppressPanelOnAboutUntil() const { return suppressPanelOnAboutUntil_; }

    FloatingPanel* panelWindow() const;
    QWidget* permissionWindow() const;
    QWidget* settingsWindow(); // created on first use
    bool isPanelVisible() const;
    QSystemTrayIcon* statusItem() const;
    const Services& services() const { return services_; }

    // The line a failed hotkey grab prints, or none while the hotkey works.
    std::optional<QString> hotkeyProblem() const;

signals:
    // A line the user should see (a tray notification), e.g. a hotkey another program holds.
    void userNotice(const QString& message);

private:
    void registerDefaults();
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
    QObject* keyMonitor_ = nullptr;
    double lastPanelReopenTriggerAt_ = -std::numeric_limits<double>::infinity();
    double suppressPanelOnAboutUntil_ = -std::numeric_limits<double>::infinity();
    bool showIconInDockCache_ = true;
    bool trustObserved_ = false;
    std::optional<QString> reportedHotkeyProblem_;
};
