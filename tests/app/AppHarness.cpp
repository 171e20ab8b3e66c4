#include "AppHarness.h"

#include "Orvane/app/FloatingPanel.h"
#include "Orvane/providers/BrowserProvider.h"

#include <QtTest>

QByteArray AppHarness::defaultFixture() {
    return R"({"applications": [
      {"name": "Google Chrome", "dictionary": "chromium", "running": true,
       "windows": [{"id": 101, "activeTabIndex": 1, "tabs": [
          {"id": 7, "title": "Inbox", "url": "https://mail.example.com/"},
          {"id": 8, "title": "Roadmap", "url": "https://plan.example/"},
          {"id": 9, "title": "Weather", "url": "https://weather.example/"}]}]}]})";
}

AppHarness::AppHarness(bool onboarded, bool trusted, const QByteArray& fixture)
    : world(fixture)
    , defaults(dir.filePath(QStringLiteral("settings.ini")))
    , hotkeys(dir.filePath(QStringLiteral("hotkeys.ini"))) {
    trustSource->trusted = trusted;
    // polling would run on its own: the test decides when trust is read again
    accessibility = std::make_unique<AccessibilityManager>(trustSource, std::chrono::hours(1));
    if (onboarded)
        defaults.setBool(QStringLiteral("hasCompletedOnboarding"), true);

    BrowserTabsManager::Options options;
    options.closeSettleDelay = 0;
    options.alertSound = [] {};
    tabs = std::make_unique<BrowserTabsManager>(
        BrowserTabsManager::catalogueProviders(world.environment()), clock, analytics, options);

    AppMenuManager::Services menuServices;
    menuServices.defaults = &defaults;
    menuServices.hotkeys = &hotkeys;
    menuServices.clock = clock;
    menuServices.openUrl = [this](const QUrl& url) { openedUrls << url; };
    menuServices.showAboutPanel = [this] { ++aboutPanelsShown; };
    menuServices.activateApplication = [] {};
    menuServices.checkForUpdates = [] {};
    menuServices.quit = [] {};
    menuServices.applicationDelegate = [] { return static_cast<AppDelegate*>(nullptr); };
    menu = std::make_unique<AppMenuManager>(menuServices);

    AppDelegate::Services services;
    services.tabManager = tabs.get();
    services.defaults = &defaults;
    services.accessibility = accessibility.get();
    services.hotkeys = &hotkeys;
    services.menu = menu.get();
    services.analytics = &analytics;
    services.clock = clock;
    services.windows = AppWindows::standard();
    // the real settings window works on the user's own settings: a plain window stands in
    services.windows.makeSettingsWindow = [] {
        auto* window = new QWidget;
        window->setWindowTitle(QStringLiteral("Orvane Settings"));
        return window;
    };
    services.windows.showSettingsWindow = [](QWidget* window) { window->show(); };
    services.startMCPServer = [this] { ++mcpStarts; };
    services.stopMCPServer = [this] { ++mcpStops; };
    services.setActivationPolicy = [this](bool regular) { activationPolicies << regular; };
    services.postPanelWillShow = [this] { ++panelWillShowPosts; };
    services.fetchRemoteConfiguration = [] {};
    services.startUpdateChecker = [] {};
    services.createStatusItem = false;
    delegate = std::make_unique<AppDelegate>(services);
}

AppHarness::~AppHarness() {
    delegate.reset();
    // loads and closes resume on the manager: let them finish before it goes
    QTest::qWaitFor([&] { return !tabs->isLoading() && tabs->closingTabIDs().isEmpty(); }, 30000);
    world.drain(); // no script may outlive the browsers it talks to
    QCoreApplication::processEvents();
}

void AppHarness::launch() {
    delegate->applicationDidFinishLaunching();
}

bool AppHarness::loadTabs() {
    tabs->loadTabs(true);
    return QTest::qWaitFor([&] { return !tabs->isLoading() && !tabs->tabs().isEmpty(); });
}

QStringList AppHarness::tabTitles() const {
    QStringList titles;
    for (const BrowserTab& tab : tabs->tabs())
        titles << tab.title;
    return titles;
}

QString AppHarness::selectedTitle() const {
    const auto selected = tabs->selectedTab();
    return selected ? selected->title : QString();
}

void AppHarness::setTrusted(bool trusted) {
    trustSource->trusted = trusted;
    accessibility->checkTrust(false);
}

void AppHarness::press(int key, Qt::KeyboardModifiers modifiers, bool repeat, bool inPanel) {
    consumed = delegate->handlePanelKeyDown({key, modifiers, repeat, inPanel});
}
