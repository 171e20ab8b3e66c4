#include "Orvane/app/AppMenuManager.h"

#include "Orvane/app/AboutDialog.h"
#include "Orvane/app/AppDelegate.h"
#include "Orvane/platform/GlobalHotkey.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/services/AppUpdater.h"
#include "Orvane/support/Clock.h"
#include "Orvane/support/Print.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>

namespace {
constexpr const char* togglePanelItem = "togglePanel";
constexpr const char* togglePreviewItem = "togglePopupPreview";

QString panelTitle(bool visible) {
    return visible ? QStringLiteral("Hide Orvane") : QStringLiteral("Show Orvane");
}

QString previewTitle(bool on) {
    return on ? QStringLiteral("Hide Popup Preview") : QStringLiteral("Show Popup Preview");
}

QAction* findItem(QMenu* menu, const char* name) {
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String(name))
            return action;
    }
    return nullptr;
}

QIcon themeIcon(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const QIcon icon = QIcon::fromTheme(QLatin1String(name));
        if (!icon.isNull())
            return icon;
    }
    return {};
}
} // namespace

AppMenuManager::Services AppMenuManager::Services::standard() {
    Services services;
    services.defaults = &UserDefaults::shared();
    services.hotkeys = &GlobalHotkey::shared();
    services.clock = Clock::system();
    services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    services.showAboutPanel = [] { AboutDialog::showShared(); };
    services.activateApplication = [] {};
    services.checkForUpdates = [] {
        AppUpdater& updater = AppUpdater::shared();
        updater.startIfNeeded();
        updater.checkForUpdates();
    };
    services.quit = [] { QCoreApplication::quit(); };
    services.applicationDelegate = [] { return AppDelegate::applicationDelegate(); };
    return services;
}

AppMenuManager::AppMenuManager(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services)) {}

AppMenuManager::~AppMenuManager() = default;

AppMenuManager& AppMenuManager::shared() {
    static auto* manager = new AppMenuManager(Services::standard()); // lives as long as the process
    return *manager;
}

QMenu* AppMenuManager::buildMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const auto add = [&](const QString& title, void (AppMenuManager::*command)(),
                         const QKeySequence& shortcut = {}) {
        QAction* action = menu->addAction(title);
        connect(action, &QAction::triggered, this, command);
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            action->setShortcutContext(Qt::WidgetShortcut); // shown, not a second binding
        }
        return action;
    };
    QAction* panel = add(QString(), &AppMenuManager::togglePanel);
    panel->setObjectName(QLatin1String(togglePanelItem));
    if (services_.hotkeys)
        services_.hotkeys->setMenuShortcut(panel, QString::fromLatin1(AppDelegate::hotkeyName));
    menu->addSeparator();
    QAction* preview = add(QString(), &AppMenuManager::togglePopupPreview,
                           QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_P));
    preview->setObjectName(QLatin1String(togglePreviewItem));
    menu->addSeparator();
    add(QStringLiteral("About Orvane"), &AppMenuManager::showAbout);
    menu->addSeparator();
    add(QStringLiteral("Settings…"), &AppMenuManager::openSettings,
        QKeySequence(Qt::ControlModifier | Qt::Key_Comma));
    add(QStringLiteral("Send Feedback"), &AppMenuManager::sendFeedbackClicked)
        ->setIcon(themeIcon({"mail-send", "mail-message-new"}));
    add(QStringLiteral("Check for Updates"), &AppMenuManager::checkForUpdatesClicked)
        ->setIcon(themeIcon({"view-refresh", "system-software-update"}));
    add(QStringLiteral("More by Brightloom Software"), &AppMenuManager::moreByBrightloomClicked)
        ->setIcon(themeIcon({"starred", "emblem-favorite"}));
    menu->addSeparator();
    add(QStringLiteral("Quit Orvane"), &AppMenuManager::quitApp,
        QKeySequence(Qt::ControlModifier | Qt::Key_Q));
    refreshTitles(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { refreshTitles(menu); });
    return menu;
}

void AppMenuManager::refreshTitles(QMenu* menu) {
    // the panel's title asks the delegate we were given only, as the command does
    if (QAction* panel = findItem(menu, togglePanelItem))
        panel->setText(panelTitle(appDelegate_ && appDelegate_->isPanelVisible()));
    if (QAction* preview = findItem(menu, togglePreviewItem))
        preview->setText(previewTitle(services_.defaults->boolValue("showPopupPreview")));
}

AppDelegate* AppMenuManager::resolveDelegate() const {
    if (appDelegate_)
        return appDelegate_;
    return services_.applicationDelegate ? services_.applicationDelegate() : nullptr;
}

void AppMenuManager::togglePanel() {
    if (!appDelegate_) {
        printLine(QStringLiteral("Error: appDelegate is nil in AppMenuManager"));
        return;
    }
    appDelegate_->togglePanel();
}

void AppMenuManager::togglePopupPreview() {
    UserDefaults& defaults = *services_.defaults;
    defaults.setBool(QStringLiteral("showPopupPreview"), !defaults.boolValue("showPopupPreview"));
}

void AppMenuManager::showAbout() {
    if (AppDelegate* delegate = resolveDelegate())
        delegate->setSuppressPanelOnAboutUntil(services_.clock->now() +
                                               AppDelegate::aboutPanelSuppressDuration);
    services_.showAboutPanel();
    services_.activateApplication();
}

void AppMenuManager::openSettings() {
    services_.activateApplication();
    AppDelegate* delegate = resolveDelegate();
    if (!delegate)
        return;
    QWidget* window = delegate->settingsWindow();
    if (window && delegate->services().windows.showSettingsWindow)
        delegate->services().windows.showSettingsWindow(window);
}

void AppMenuManager::sendFeedbackClicked() {
    openMakerPage(makerContactPageKey);
}

void AppMenuManager::moreByBrightloomClicked() {
    openMakerPage(makerHomePageKey);
}

void AppMenuManager::checkForUpdatesClicked() {
    services_.checkForUpdates();
}

void AppMenuManager::quitApp() {
    services_.quit();
}

void AppMenuManager::openMakerPage(const char* key) {
    const QUrl url(services_.defaults->stringValue(QLatin1String(key)), QUrl::StrictMode);
    if (url.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return;
    services_.openUrl(url);
}
