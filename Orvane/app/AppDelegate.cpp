#include "Orvane/app/AppDelegate.h"

#include "Orvane/app/AppMenuManager.h"
#include "Orvane/app/FloatingPanel.h"
#include "Orvane/mcp/MCPServerController.h"
#include "Orvane/permissions/AccessibilityManager.h"
#include "Orvane/platform/GlobalHotkey.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/services/AppUpdater.h"
#include "Orvane/services/RemoteConfigService.h"
#include "Orvane/support/Clock.h"
#include "Orvane/support/Print.h"
#include "Orvane/support/Signpost.h"
#include "Orvane/tabs/BrowserTabsManager.h"
#include "Orvane/ui/PanelNotifications.h"
#include "Orvane/ui/TabListView.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
const Signpost& panelSignpost() {
    static const Signpost signpost(QStringLiteral("com.orvane.perf"), QStringLiteral("Panel"));
    return signpost;
}

constexpr QSize permissionWindowSize{700, 560};

// Floating windows stay above normal ones; changing the hint re-maps a visible window.
void setFloating(QWidget* window, bool floating) {
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floating)
        return;
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    if (visible)
        window->show();
}

void makeKeyAndOrderFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

// Watches the application's keys for the panel's: a key counts only when it goes to one of the
// panel's own widgets while the panel has the keyboard. An open menu (the panel's "…" menu, the
// tray menu, a context menu) or a dialog keeps its keys: Down and Return there never move or
// activate a tab, and Escape closes the menu first.
class PanelKeyMonitor final : public QObject {
public:
    explicit PanelKeyMonitor(AppDelegate* delegate)
        : QObject(delegate)
        , delegate_(delegate) {}

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // a key reaches the window first and then its focus widget: decide once, at the widget
        if (event->type() != QEvent::KeyPress || !receiver->isWidgetType())
            return false;
        const QWidget* panel = delegate_->panelWindow();
        if (!panel || static_cast<QWidget*>(receiver)->window() != panel)
            return false;
        const bool panelHasKeyboard = !QApplication::activePopupWidget() &&
                                      !QApplication::activeModalWidget() && panel->isActiveWindow();
        const auto* key = static_cast<QKeyEvent*>(event);
        return delegate_->handlePanelKeyDown(
            {key->key(), key->modifiers(), key->isAutoRepeat(), panelHasKeyboard});
    }

private:
    AppDelegate* delegate_;
};
} // namespace

AppDelegate::Services AppDelegate::Services::standard() {
    Services services;
    services.tabManager = &BrowserTabsManager::shared();
    services.defaults = &UserDefaults::shared();
    services.accessibility = &AccessibilityManager::shared();
    services.hotkeys = &GlobalHotkey::shared();
    services.menu = &AppMenuManager::shared();
    services.analytics = &Analytics::shared();
    services.clock = Clock::system();
    services.windows = AppWindows::standard();
    services.startMCPServer = [] { MCPServerController::shared().start(); };
    services.stopMCPServer = [] { MCPServerController::shared().stop(); };
    services.fetchRemoteConfiguration = [] {
        RemoteConfigService& remote = RemoteConfigService::shared();
        remote.configure();
        remote.fetchAndActivate();
    };
    services.startUpdateChecker = [] { AppUpdater::shared().startIfNeeded(); };
    services.setActivationPolicy = [](bool) {};
    services.postPanelWillShow = [] { PanelNotifications::shared().postPanelWillShow(); };
    return services;
}

AppDelegate::AppDelegate(Services services, QObject* parent)
    : AppMenuTarget(parent)
    , services_(std::move(services)) {}

AppDelegate::~AppDelegate() {
    // before QApplication goes: a menu still open is closed with its window, never left to a
    // half-destroyed application
    delete statusItem_;
    statusMenu_.reset();
    if (keyMonitor_)
        qApp->removeEventFilter(keyMonitor_);
    delete panel_;
    delete settingsWindow_;
    delete permissionWindow_;
}

AppDelegate* AppDelegate::applicationDelegate() {
    return qobject_cast<AppDelegate*>(AppMenuTarget::installed());
}

void AppDelegate::installAsApplicationDelegate() {
    AppMenuTarget::install(this);
}

void AppDelegate::applicationDidFinishLaunching() {
    registerDefaults();
    registerHotkey();
    showIconInDockCache_ = services_.defaults->boolValue("showIconInDock");
    observeDefaultsChanges();
    if (services_.fetchRemoteConfiguration)
        services_.fetchRemoteConfiguration();
    services_.analytics->logEvent(QStringLiteral("app_launch"));
    services_.startMCPServer();
    if (services_.defaults->boolValue("hasCompletedOnboarding"))
        observeAccessibilityTrust();
    else
        showOnboardingWindow();
}

void AppDelegate::registerDefaults() {
    services_.defaults->registerDefaults({
        {QStringLiteral("showFaviconsInTabList"), true},
        {QStringLiteral("panelAppearanceMode"), 0},
        {QStringLiteral("showIconInDock"), true},
    });
    services_.defaults->registerDefaults(MCPServerController::defaultSettings());
    // the maker's addresses (makerHomePageURL, makerContactPageURL) are not known yet: nothing
    // is registered, so their menu entries stay hidden instead of leading to dead pages
}

// At launch, before any window: the onboarding page and the settings show the shortcut and
// whether it works from the start. Until the panel exists the key brings back the permission
// window (handleGlobalHotkey).
void AppDelegate::registerHotkey() {
    if (!services_.hotkeys)
        return;
    const QString name = QString::fromLatin1(hotkeyName);
    services_.hotkeys->onKeyDown(name, [this] { handleGlobalHotkey(); });
    services_.hotkeys->registerHotkey(name, defaultHotkey);
}

void AppDelegate::observeDefaultsChanges() {
    connect(services_.defaults, &UserDefaults::didChange, this, &AppDelegate::applyDockIconPolicy,
            Qt::QueuedConnection);
}

void AppDelegate::applyDockIconPolicy() {
    const bool show = services_.defaults->boolValue("showIconInDock");
    if (show == showIconInDockCache_)
        return;
    showIconInDockCache_ = show;
    services_.setActivationPolicy(show);
}

void AppDelegate::observeAccessibilityTrust() {
    trustObserved_ = true;
    connect(services_.accessibility, &AccessibilityManager::isTrustedChanged, this,
            &AppDelegate::handleAccessibilityTrustChange, Qt::QueuedConnection);
    handleAccessibilityTrustChange(services_.accessibility->isTrusted());
}

void AppDelegate::handleAccessibilityTrustChange(bool trusted) {
    if (trusted) {
        setUpMainInterface();
        if (permissionWindow_)
            raisePermissionWindow();
    } else if (!permissionWindow_) {
        showAccessibilityPermissionWindow();
    }
}

void AppDelegate::showOnboardingWindow() {
    if (permissionWindow_)
        return;
    QWidget* window = services_.windows.makeOnboarding(
        *services_.accessibility, [this] { requestAccessibilityAccess(); },
        [this] { completeOnboarding(); });
    showPermissionWindow(window, QStringLiteral("Welcome to Orvane"));
}

void AppDelegate::showAccessibilityPermissionWindow() {
    QWidget* window = services_.windows.makeAccessibilityPermission(
        *services_.accessibility, [this] { requestAccessibilityAccess(); },
        [this] { continueAfterAccessibilityPermission(); });
    showPermissionWindow(window, QStringLiteral("Accessibility Required"));
}

void AppDelegate::showPermissionWindow(QWidget* window, const QString& title) {
    window->setParent(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                   Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_DeleteOnClose, false); // closing keeps it for a later raise
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setWindowTitle(title);
    window->resize(permissionWindowSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->geometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    permissionWindow_ = window;
    makeKeyAndOrderFront(window);
}

void AppDelegate::raisePermissionWindow() {
    setFloating(permissionWindow_, true);
    makeKeyAndOrderFront(permissionWindow_);
}

void AppDelegate::requestAccessibilityAccess() {
    // the system's own prompt must not end up behind our floating window
    if (permissionWindow_)
        setFloating(permissionWindow_, false);
    services_.accessibility->checkTrust(true);
}

void AppDelegate::completeOnboarding() {
    services_.defaults->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    closePermissionWindow();
    setUpMainInterface();
}

void AppDelegate::continueAfterAccessibilityPermission() {
    closePermissionWindow();
    setUpMainInterface();
}

void AppDelegate::closePermissionWindow() {
    if (permissionWindow_) {
        permissionWindow_->close();
        permissionWindow_->deleteLater();
    }
    permissionWindow_ = nullptr;
}

void AppDelegate::setUpMainInterface() {
    if (panel_)
        return;
    services_.setActivationPolicy(services_.defaults->boolValue("showIconInDock"));
    installEventHandlers();
    QWidget* content = services_.windows.makePanelContent(
        *services_.tabManager, *services_.defaults, panelMenuActions(), services_.clock);
    const QSize fitting = content->sizeHint().isValid() ? content->sizeHint() : QSize(800, 600);
    panel_ = new FloatingPanel(fitting, *services_.defaults,
                               {true, true, services_.panelFrameSaveDelay});
    panel_->setContentView(content);
    setUpStatusItem();
    if (services_.startUpdateChecker)
        services_.startUpdateChecker();
    reportHotkeyAvailability();
}

void AppDelegate::installEventHandlers() {
    // the hotkey itself was registered at launch; from now on its failures are told once
    if (services_.hotkeys)
        connect(services_.hotkeys, &GlobalHotkey::availabilityChanged, this,
                &AppDelegate::reportHotkeyAvailability);
    keyMonitor_ = new PanelKeyMonitor(this);
    qApp->installEventFilter(keyMonitor_);
}

void AppDelegate::setUpStatusItem() {
    AppMenuManager& menu = *services_.menu;
    menu.setAppDelegate(this);
    if (!services_.createStatusItem)
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        printLine(QStringLiteral("No system tray is available: Orvane runs without its tray "
                                 "menu; press the hotkey or run orvane again to show the panel"));
        return;
    }
    statusItem_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    statusItem_->setToolTip(QStringLiteral("Orvane"));
    statusMenu_.reset(menu.buildMenu());
    statusItem_->setContextMenu(statusMenu_.get());
    // a click on a Linux tray icon runs its main action
    connect(statusItem_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    togglePanel();
            });
    connect(this, &AppDelegate::userNotice, statusItem_, [this](const QString& message) {
        statusItem_->showMessage(QStringLiteral("Orvane"), message, QSystemTrayIcon::Warning);
    });
    statusItem_->show();
}

std::optional<QString> AppDelegate::hotkeyProblem() const {
    if (!services_.hotkeys)
        return std::nullopt;
    const QString name = QString::fromLatin1(hotkeyName);
    const std::optional<QKeyCombination> shortcut = services_.hotkeys->shortcut(name);
    const QString keys = GlobalHotkey::text(shortcut.value_or(defaultHotkey));
    switch (services_.hotkeys->availability(name)) {
    case GlobalHotkey::Availability::inUse:
        return QStringLiteral("The shortcut %1 is unavailable: another program uses it. Choose "
                              "another in Settings › General; \"orvane --show-panel\" shows the "
                              "panel meanwhile")
            .arg(keys);
    case GlobalHotkey::Availability::notSupported:
        return QStringLiteral("Orvane's own global shortcut is not available without X11 (for "
                              "example in a Wayland session): bind the command "
                              "\"orvane --show-panel\" to a key in your desktop's keyboard "
                              "settings instead");
    case GlobalHotkey::Availability::x11WindowsOnly:
        return QStringLiteral("In this Wayland session Orvane's global shortcut works only while "
                              "an X11 window has the focus: bind the command \"orvane "
                              "--show-panel\" to a key in your desktop's keyboard settings");
    case GlobalHotkey::Availability::grabbed:
    case GlobalHotkey::Availability::noShortcut:
        break;
    }
    return std::nullopt;
}

void AppDelegate::reportHotkeyAvailability() {
    const std::optional<QString> problem = hotkeyProblem();
    if (problem == reportedHotkeyProblem_)
        return;
    reportedHotkeyProblem_ = problem;
    if (!problem)
        return;
    printLine(*problem);
    emit userNotice(*problem);
}

void AppDelegate::handleGlobalHotkey() {
    if (!panel_ && permissionWindow_) {
        // the panel waits for onboarding or trust: the window that gets it there comes back
        raisePermissionWindow();
        return;
    }
    if (isPanelVisible())
        services_.tabManager->selectNextTab();
    else
        showPanel();
}

bool AppDelegate::handlePanelKeyDown(const PanelKeyPress& press) {
    if (!isPanelVisible())
        return false;
    const std::optional<QKeyCombination> hotkey =
        services_.hotkeys ? services_.hotkeys->shortcut(QString::fromLatin1(hotkeyName))
                          : std::nullopt;
    BrowserTabsManager& tabs = *services_.tabManager;
    switch (panelKeyAction(press, hotkey)) {
    case PanelKeyAction::passOn:
        return false;
    case PanelKeyAction::closeSelectedTab:
        tabs.closeSelectedTab(); // runs on by itself; the manager refuses a second close
        return true;
    case PanelKeyAction::activateSelection:
        // a search that matches nothing: nothing to switch to, and the panel stays for a retry
        if (tabs.isSearching() && tabs.visibleTabs().isEmpty())
            return true;
        panel_->orderOut();
        tabs.activateSelectedTab();
        return true;
    case PanelKeyAction::selectNext:
        if (press.key == Qt::Key_Tab)
            printLine(QStringLiteral("Tab pressed"));
        tabs.selectNextTab();
        return true;
    case PanelKeyAction::selectPrevious:
        if (press.key == Qt::Key_Backtab)
            printLine(QStringLiteral("Tab pressed"));
        tabs.selectPreviousTab();
        return true;
    case PanelKeyAction::hidePanel:
        panel_->orderOut();
        return true;
    case PanelKeyAction::quit:
        services_.menu->quitApp();
        return true;
    }
    return false;
}

FloatingPanel* AppDelegate::panelWindow() const {
    return panel_;
}

QWidget* AppDelegate::permissionWindow() const {
    return permissionWindow_;
}

QSystemTrayIcon* AppDelegate::statusItem() const {
    return statusItem_;
}

bool AppDelegate::isPanelVisible() const {
    return panel_ && panel_->isVisible();
}

void AppDelegate::showPanel() {
    Signpost::Interval interval = panelSignpost().begin("ShowPanel", QString());
    // the panel comes back where the user left it (moved or resized), else centred on the
    // screen under the pointer
    if (panel_)
        panel_->makeKeyAndOrderFront();
    services_.postPanelWillShow();
    services_.tabManager->loadTabs(false);
    QTimer::singleShot(
        0, panel_ ? static_cast<QObject*>(panel_) : this, [interval, panel = panel_]() mutable {
            const bool appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
            interval.end(QStringLiteral("appActive=%1 panelKey=%2")
                             .arg(appActive ? 1 : 0)
                             .arg(panel && panel->isKeyWindow() ? 1 : 0));
        });
}

void AppDelegate::hidePanel() {
    if (panel_)
        panel_->orderOut();
}

void AppDelegate::togglePanel() {
    if (isPanelVisible())
        hidePanel();
    else
        showPanel();
}

QWidget* AppDelegate::settingsWindow() {
    if (!settingsWindow_ && services_.windows.makeSettingsWindow) {
        settingsWindow_ = services_.windows.makeSettingsWindow();
        settingsWindow_->setAttribute(Qt::WA_QuitOnClose, false);
    }
    return settingsWindow_;
}

void AppDelegate::showSettingsWindow(int pane) {
    QWidget* window = settingsWindow();
    if (window && services_.windows.showSettingsWindow)
        services_.windows.showSettingsWindow(window, pane);
}

std::optional<QString> AppDelegate::panelSuppressionReason() {
    if (permissionWindow_ && permissionWindow_->isVisible())
        return QStringLiteral("permissionWindowVisible");
    if (services_.clock->now() < suppressPanelOnAboutUntil_) {
        const QDateTime until = QDateTime::fromMSecsSinceEpoch(
            qint64(services_.clock->wallTime(suppressPanelOnAboutUntil_) * 1000.0), Qt::UTC);
        return QStringLiteral("aboutSuppressionActive until %1")
            .arg(until.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
    }
    if (QWidget* settings = settingsWindow(); settings && settings->isVisible())
        return QStringLiteral("settingsWindowVisible");
    return std::nullopt;
}

void AppDelegate::applicationDidBecomeActive() {
    // a menu opening (the tray's, on a right click) makes the application active on X11: that
    // is no re-activation, and the panel must not pop up behind the menu
    if (QApplication::activePopupWidget())
        return;
    if (permissionWindow_) {
        raisePermissionWindow();
        return;
    }
    showPanelIfHidden();
}

void AppDelegate::showPanelIfHidden() {
    if (panelSuppressionReason())
        return;
    if (!isPanelVisible())
        showPanel();
}

void AppDelegate::handleAppReopenLikeTrigger() {
    if (!panel_ && permissionWindow_) {
        // a second launch while onboarding (or the trust window) waits, even closed: it comes
        // back, so no launch ever finds an Orvane it cannot reach
        raisePermissionWindow();
        return;
    }
    if (panelSuppressionReason())
        return;
    const double now = services_.clock->now();
    // a hair of tolerance: an elapsed time of exactly the cooldown is accepted
    if (now - lastPanelReopenTriggerAt_ + 1e-9 < services_.panelReopenTriggerCooldown)
        return;
    lastPanelReopenTriggerAt_ = now;
    togglePanel();
}

void AppDelegate::applicationWillTerminate() {
    services_.stopMCPServer();
}

PanelMenuActions AppDelegate::panelMenuActions() {
    AppMenuManager* menu = services_.menu;
    PanelMenuActions commands;
    commands.isPanelVisible = [this] { return isPanelVisible(); };
    commands.togglePanel = [this] { togglePanel(); };
    commands.togglePopupPreview = [menu] { menu->togglePopupPreview(); };
    commands.showAbout = [menu] { menu->showAbout(); };
    commands.openSettings = [menu] { menu->openSettings(); };
    commands.quit = [menu] { menu->quitApp(); };
    commands.hideApplication = [this] { hidePanel(); };
    return commands;
}
