#include "AppHarness.h"

#include "Orvane/app/FloatingPanel.h"
#include "Orvane/providers/BrowserProvider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// A permission window as plain as can be: its heading and its buttons.
QWidget* plainPage(const QString& heading,
                   const QList<std::pair<QString, std::function<void()>>>& buttons) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(heading));
    auto* row = new QHBoxLayout;
    for (const auto& [label, action] : buttons) {
        auto* button = new QPushButton(label);
        QObject::connect(button, &QPushButton::clicked, page, action);
        row->addWidget(button);
    }
    layout->addLayout(row);
    return page;
}
} // namespace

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
    , hotkeys(dir.filePath(QStringLiteral("hotkeys.ini")), [this] {
        auto fake = std::make_unique<FakeGrabber>();
        fake->heldElsewhere << QKeyCombination(Qt::AltModifier, Qt::Key_Tab); // as desktops do
        grabber = fake.get();
        return fake;
    }()) {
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
    menuServices.quit = [this] { ++quits; };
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
    // the real settings and onboarding windows work on the user's own settings and browsers:
    // plain windows with the same actions stand in
    services.windows.makeSettingsWindow = [] {
        auto* window = new QWidget;
        window->setWindowTitle(QStringLiteral("Orvane Settings"));
        return window;
    };
    services.windows.showSettingsWindow = [this](QWidget* window, int pane) {
        shownSettingsPanes << pane;
        window->show();
    };
    services.windows.makeOnboarding = [](AccessibilityManager&, std::function<void()> requestAccess,
                                         std::function<void()> complete) {
        return plainPage(QStringLiteral("Welcome to Orvane"),
                         {{QStringLiteral("Request Access"), std::move(requestAccess)},
                          {QStringLiteral("Finish Setup"), std::move(complete)}});
    };
    services.windows.makeAccessibilityPermission = [](AccessibilityManager&,
                                                      std::function<void()> request,
                                                      std::function<void()> continueAction) {
        return plainPage(QStringLiteral("Accessibility Access Required"),
                         {{QStringLiteral("Request Access"), std::move(request)},
                          {QStringLiteral("Next"), std::move(continueAction)}});
    };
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
