#include "Orvane/app/AppMenuManager.h"

#include "Orvane/app/AboutDialog.h"
#include "Orvane/app/OrvaneApplication.h"
#include "Orvane/platform/GlobalHotkey.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/services/AppUpdater.h"
#include "Orvane/support/Clock.h"
#include "Orvane/support/Print.h"
#include "Orvane/ui/onboarding/HotkeyRecorderBackend.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>

namespace {
constexpr const char* togglePanelItem = "togglePanel";
constexpr const char* chooseShortcutItem = "chooseShortcut";
constexpr const char* togglePreviewItem = "togglePopupPreview";
constexpr const char* feedbackItem = "sendFeedback";
constexpr const char* moreByMakerItem = "moreByBrightloom";
constexpr int generalPane = 0;

QString hotkeyName() {
    return QString::fromLatin1(HotkeyRecorderBackend::hotkeyName);
}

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
    services.quit = [] { quitOrvane(); };
    services.applicationDelegate = [] { return AppMenuTarget::installed(); };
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
    // shown in the menu only: the hotkey itself is the system-wide grab
    panel->setShortcutContext(Qt::WidgetShortcut);
    QAction* chooseShortcut =
        add(QStringLiteral("Choose Another Shortcut…"), &AppMenuManager::chooseAnotherShortcut);
    chooseShortcut->setObjectName(QLatin1String(chooseShortcutItem));
    menu->addSeparator();
    QAction* preview = add(QString(), &AppMenuManager::togglePopupPreview,
                           QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_P));
    preview->setObjectName(QLatin1String(togglePreviewItem));
    menu->addSeparator();
    add(QStringLiteral("About Orvane"), &AppMenuManager::showAbout);
    menu->addSeparator();
    add(QStringLiteral("Settings…"), &AppMenuManager::openSettings,
        QKeySequence(Qt::ControlModifier | Qt::Key_Comma));
    QAction* feedback = add(QStringLiteral("Send Feedback"), &AppMenuManager::sendFeedbackClicked);
    feedback->setObjectName(QLatin1String(feedbackItem));
    feedback->setIcon(themeIcon({"mail-send", "mail-message-new"}));
    add(QStringLiteral("Check for Updates"), &AppMenuManager::checkForUpdatesClicked)
        ->setIcon(themeIcon({"view-refresh", "system-software-update"}));
    QAction* more = add(QStringLiteral("More by Brightloom Software"),
                        &AppMenuManager::moreByBrightloomClicked);
    more->setObjectName(QLatin1String(moreByMakerItem));
    more->setIcon(themeIcon({"starred", "emblem-favorite"}));
    menu->addSeparator();
    add(QStringLiteral("Quit Orvane"), &AppMenuManager::quitApp,
        QKeySequence(Qt::ControlModifier | Qt::Key_Q));
    refreshTitles(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { refreshTitles(menu); });
    // the shortcut can change or be lost while the menu is built (a recorder, another program)
    if (GlobalHotkey* hotkeys = services_.hotkeys) {
        const auto refreshFor = [this, menu](const QString& name) {
            if (name == hotkeyName())
                refreshTitles(menu);
        };
        connect(hotkeys, &GlobalHotkey::shortcutChanged, menu, refreshFor);
        connect(hotkeys, &GlobalHotkey::availabilityChanged, menu,
                [refreshFor](const QString& name) { refreshFor(name); });
    }
    return menu;
}

void AppMenuManager::refreshTitles(QMenu* menu) {
    // the panel's title asks the delegate we were given only, as the command does
    if (QAction* panel = findItem(menu, togglePanelItem)) {
        const QString title = panelTitle(appDelegate_ && appDelegate_->isPanelVisible());
        const std::optional<QKeyCombination> shortcut =
            services_.hotkeys ? services_.hotkeys->shortcut(hotkeyName()) : std::nullopt;
        const bool unavailable =
            shortcut && services_.hotkeys && services_.hotkeys->isUnavailable(hotkeyName());
        // a shortcut that opens nothing is not advertised as if it did: the shortcut column says
        // it is unavailable, and the next item offers to choose another
        panel->setText(
            unavailable
                ? QStringLiteral("%1\t%2 unavailable").arg(title, GlobalHotkey::text(*shortcut))
                : title);
        panel->setShortcut(shortcut && !unavailable ? QKeySequence(*shortcut) : QKeySequence());
        if (QAction* choose = findItem(menu, chooseShortcutItem))
            choose->setVisible(unavailable);
    }
    if (QAction* preview = findItem(menu, togglePreviewItem))
        preview->setText(previewTitle(services_.defaults->boolValue("showPopupPreview")));
    if (QAction* feedback = findItem(menu, feedbackItem))
        feedback->setVisible(isMakerPageConfigured(makerContactPageKey));
    if (QAction* more = findItem(menu, moreByMakerItem))
        more->setVisible(isMakerPageConfigured(makerHomePageKey));
}

AppMenuTarget* AppMenuManager::resolveDelegate() const {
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
    if (AppMenuTarget* delegate = resolveDelegate())
        delegate->setSuppressPanelOnAboutUntil(services_.clock->now() +
                                               AppMenuTarget::aboutPanelSuppressDuration);
    services_.showAboutPanel();
    services_.activateApplication();
}

void AppMenuManager::openSettings() {
    services_.activateApplication();
    if (AppMenuTarget* delegate = resolveDelegate())
        delegate->showSettingsWindow();
}

void AppMenuManager::chooseAnotherShortcut() {
    services_.activateApplication();
    if (AppMenuTarget* delegate = resolveDelegate())
        delegate->showSettingsWindow(generalPane);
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

QUrl AppMenuManager::makerPage(const char* key) const {
    const QUrl url(services_.defaults->stringValue(QLatin1String(key)), QUrl::StrictMode);
    if (url.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return {};
    return url;
}

bool AppMenuManager::isMakerPageConfigured(const char* key) const {
    return !makerPage(key).isEmpty();
}

void AppMenuManager::openMakerPage(const char* key) {
    const QUrl url = makerPage(key);
    if (!url.isEmpty())
        services_.openUrl(url);
}
