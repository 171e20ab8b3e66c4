#include "../support/TabTitles.h"
#include "DevToolsHarness.h"
#include "FakeDevToolsEndpoint.h"
#include "InMemoryWorld.h"
#include "TestProvider.h"

#include "Orvane/services/Analytics.h"
#include "Orvane/support/ManualClock.h"
#include "Orvane/support/Print.h"
#include "Orvane/tabs/BrowserTabsManager.h"
#include "Orvane/tabs/TabFilter.h"

#include <QtTest>
#include <qcoro/qcorotask.h>

namespace {
// A manager over the first `count` catalogue browsers, each served by a TestProvider.
struct Fixture {
    explicit Fixture(int count = 1) {
        std::vector<std::unique_ptr<BrowserProvider>> owned;
        for (int i = 0; i < count; ++i) {
            auto provider =
                std::make_unique<TestProvider>(BrowserDefinition::supportedBrowsers().at(i));
            providers.push_back(provider.get());
            owned.push_back(std::move(provider));
        }
        BrowserTabsManager::Options options;
        options.closeSettleDelay = 0;
        options.alertSound = [this] { ++beeps; };
        manager = std::make_unique<BrowserTabsManager>(std::move(owned), clock, analytics, options);
    }

    // Loads once with every provider answering at once.
    bool load() {
        manager->loadTabs(true);
        return QTest::qWaitFor([&] { return !manager->isLoading(); });
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingAnalyticsClient> recorder =
        std::make_shared<RecordingAnalyticsClient>();
    Analytics analytics{recorder};
    std::vector<TestProvider*> providers;
    std::unique_ptr<BrowserTabsManager> manager;
    int beeps = 0;
};

QCoro::Task<void> refreshInto(BrowserTabsManager* manager, QString label,
                              QList<std::pair<QString, QStringList>>* log,
                              std::function<void()> onResume = {}) {
    auto refreshing = manager->refreshTabs();
    const QList<BrowserTab> tabs = co_await refreshing;
    if (onResume)
        onResume();
    log->append({label, titles(tabs)});
}

QCoro::Task<void> closeInto(BrowserTabsManager* manager, BrowserTab tab, QString source,
                            std::optional<TabCloseResult>* result) {
    auto closing = manager->closeTab(std::move(tab), std::move(source));
    *result = co_await closing;
}
} // namespace

class TestTabsManager : public QObject {
    Q_OBJECT
private slots:
    void coalescing_data();
    void coalescing();
    void waitersShareTheRunningLoadInArrivalOrder();
    void followUpLoadStartsAfterWaitersResumed();
    void mergedInCatalogueOrderWhateverFinishesFirst();
    void slowBrowserHoldsBackOnlyItsOwnRows();
    void hungDevToolsBrowserBesideLiveOne();
    void arcSpacesInterleaveByPosition();
    void selectionAfterLoad_data();
    void selectionAfterLoad();
    void filter_data();
    void filter();
    void filterFoldsCaseBeyondAscii_data();
    void filterFoldsCaseBeyondAscii();
    void selectionMoves_data();
    void selectionMoves();
    void searchMatchingNothingActsOnNothing();
    void activateSelectedTabOnlyWhenListed();
    void activationGoesToOwningProvider();
    void secondCloseOfSameTabIsRefused();
    void closingSelectedTabSelectsNeighbour_data();
    void closingSelectedTabSelectsNeighbour();
    void failedCloseReloadsAndBeepsOnlyForPanel_data();
    void failedCloseReloadsAndBeepsOnlyForPanel();
    void closeWithoutProvider();
    void closeDuringRunningLoadUsesSecondRefresh();
    void catalogueProvidersOverInMemoryBrowsers();
};

void TestTabsManager::coalescing_data() {
    QTest::addColumn<double>("delay");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("expectedLoads");
    QTest::newRow("young load stands for the request") << 0.1 << false << 1 << 1;
    QTest::newRow("old load: one follow-up") << 0.3 << false << 1 << 2;
    QTest::newRow("ten requests: still one follow-up") << 0.3 << false << 10 << 2;
    QTest::newRow("forced during a young load") << 0.1 << true << 1 << 2;
    QTest::newRow("ten forced") << 0.0 << true << 10 << 2;
}

void TestTabsManager::coalescing() {
    QFETCH(double, delay);
    QFETCH(bool, force);
    QFETCH(int, requests);
    QFETCH(int, expectedLoads);
    Fixture f;
    TestProvider* provider = f.providers[0];
    provider->holdFetches = true;
    f.manager->loadTabs(false);
    QVERIFY(f.manager->isLoading());
    f.clock->advance(delay);
    for (int i = 0; i < requests; ++i)
        f.manager->loadTabs(force);
    QCOMPARE(f.manager->pendingReload(), expectedLoads == 2);

    provider->holdFetches = false;
    QTRY_COMPARE(provider->heldFetchCount(), 1);
    provider->releaseFetches();
    QTRY_VERIFY(!f.manager->isLoading());
    QCOMPARE(provider->fetchCount, expectedLoads);
    QVERIFY(!f.manager->pendingReload());
}

void TestTabsManager::waitersShareTheRunningLoadInArrivalOrder() {
    Fixture f;
    TestProvider* provider = f.providers[0];
    provider->setTabs({provider->tab(1, 1, "a"), provider->tab(1, 2, "b")});
    provider->holdFetches = true;
    f.manager->loadTabs(false);
    QList<std::pair<QString, QStringList>> log;
    refreshInto(f.manager.get(), "first", &log);
    refreshInto(f.manager.get(), "second", &log);
    QCOMPARE(provider->fetchCount, 1); // joining a running load starts nothing new
    provider->releaseFetches();
    QTRY_COMPARE(log.size(), 2);
    QCOMPARE(log[0].first, "first");
    QCOMPARE(log[1].first, "second");
    QCOMPARE(log[0].second, QStringList({"a", "b"}));
    QCOMPARE(log[1].second, log[0].second);
    QCOMPARE(provider->fetchCount, 1);
}

void TestTabsManager::followUpLoadStartsAfterWaitersResumed() {
    Fixture f;
    TestProvider* provider = f.providers[0];
    provider->holdFetches = true;
    f.manager->loadTabs(false);
    f.clock->advance(0.3);
    f.manager->loadTabs(false); // old enough: a follow-up is due
    QList<std::pair<QString, QStringList>> log;
    int fetchesWhenResumed = -1;
    bool listAppliedWhenResumed = false;
    provider->setTabs({provider->tab(1, 1, "fresh")});
    refreshInto(f.manager.get(), "waiter", &log, [&] {
        fetchesWhenResumed = provider->fetchCount;
        listAppliedWhenResumed = titles(f.manager->tabs()) == QStringList{"fresh"};
    });
    provider->holdFetches = false;
    provider->releaseFetches();
    QTRY_COMPARE(log.size(), 1);
    QCOMPARE(fetchesWhenResumed, 1);
    QVERIFY(listAppliedWhenResumed);
    QTRY_COMPARE(provider->fetchCount, 2);
    QTRY_VERIFY(!f.manager->isLoading());
}

void TestTabsManager::mergedInCatalogueOrderWhateverFinishesFirst() {
    Fixture f(3);
    for (TestProvider* provider : f.providers) {
        const QString name = provider->definition().name;
        // listed out of order on purpose: the merge orders windows and tabs
        provider->setTabs({provider->tab(2, 1, name + " w2t1"), provider->tab(1, 2, name + " w1t2"),
                           provider->tab(1, 1, name + " w1t1")});
        provider->holdFetches = true;
    }
    f.manager->loadTabs(false);
    for (int i : {2, 0, 1}) {
        QTRY_COMPARE(f.providers[size_t(i)]->heldFetchCount(), 1);
        f.providers[size_t(i)]->releaseFetches();
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY(!f.manager->isLoading());
    QCOMPARE(titles(f.manager->tabs()),
             QStringList({"Safari w1t1", "Safari w1t2", "Safari w2t1", "Chrome w1t1", "Chrome w1t2",
                          "Chrome w2t1", "Chrome Canary w1t1", "Chrome Canary w1t2",
                          "Chrome Canary w2t1"}));
}

// One browser does not answer (hung, or waiting for its user's consent): the others' fresh rows
// are shown as soon as they answer, beside its rows of the last load; refreshTabs() callers get
// the whole load only.
void TestTabsManager::slowBrowserHoldsBackOnlyItsOwnRows() {
    Fixture f(3);
    for (TestProvider* provider : f.providers)
        provider->setTabs({provider->tab(1, 1, provider->definition().name + " old")});
    QVERIFY(f.load());
    TestProvider& hung = *f.providers[0];
    hung.holdFetches = true;
    for (TestProvider* provider : {f.providers[1], f.providers[2]})
        provider->setTabs({provider->tab(1, 1, provider->definition().name + " new")});
    QList<std::pair<QString, QStringList>> refreshed;
    refreshInto(f.manager.get(), "agent", &refreshed);
    QTRY_COMPARE(titles(f.manager->tabs()),
                 QStringList({"Safari old", "Chrome new", "Chrome Canary new"}));
    QVERIFY(f.manager->isLoading());
    QVERIFY(refreshed.isEmpty());

    hung.setTabs({hung.tab(1, 1, "Safari new")});
    hung.releaseFetches();
    QTRY_VERIFY(!f.manager->isLoading());
    QCOMPARE(titles(f.manager->tabs()),
             QStringList({"Safari new", "Chrome new", "Chrome Canary new"}));
    QCOMPARE(refreshed.size(), 1);
    QCOMPARE(refreshed.first().second, titles(f.manager->tabs()));
}

// Over the interpreter and DevTools: a Brave instance that never answers beside a Chromium that
// does. Chromium's tabs reach the list while Brave's listing still waits on its own limit.
void TestTabsManager::hungDevToolsBrowserBesideLiveOne() {
    FakeDevToolsEndpoint live;
    auto hung = std::make_unique<FakeDevToolsEndpoint>();
    live.addTab(1, QStringLiteral("L1"), QStringLiteral("Live one"));
    live.addTab(1, QStringLiteral("L2"), QStringLiteral("Live two"));
    hung->addTab(1, QStringLiteral("H1"), QStringLiteral("Hung"));
    hung->answerOnly({});
    InstancesHarness harness; // the live Chromium
    harness.setInstances({instanceAt(202, live.url())});
    const BrowserDefinition& brave = BrowserDefinition::supportedBrowsers().at(4);
    // its own limit, long enough to see the load still waiting on it
    auto braveBrowser = std::make_shared<DevToolsBrowser>(brave.processName, 4000);
    braveBrowser->setInstances({instanceAt(101, hung->url())});
    harness.registry->add(braveBrowser);

    ProviderEnvironment environment;
    environment.executor = &harness.executor;
    environment.workspace = &harness.workspace;
    std::vector<std::unique_ptr<BrowserProvider>> providers;
    providers.push_back(std::make_unique<ChromiumBrowserProvider>(
        BrowserDefinition::supportedBrowsers().at(3), environment));
    providers.push_back(std::make_unique<ChromiumBrowserProvider>(brave, environment));
    Analytics analytics;
    BrowserTabsManager manager(std::move(providers), std::make_shared<ManualClock>(), analytics,
                               {});
    manager.loadTabs(false);
    QTRY_COMPARE_WITH_TIMEOUT(titles(manager.tabs()), QStringList({"Live one", "Live two"}), 20000);
    QVERIFY(manager.isLoading()); // Brave's listing is still waiting
    QVERIFY(hung->receivedCount(QStringLiteral("Target.getTargets")) >= 1);

    // the hung browser goes away: its listing ends, and with it the load
    hung.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!manager.isLoading(), 20000);
}

void TestTabsManager::arcSpacesInterleaveByPosition() {
    const BrowserDefinition& arc = BrowserDefinition::supportedBrowsers().at(13);
    const BrowserDefinition& chrome = BrowserDefinition::supportedBrowsers().at(1);
    auto arcTab = [&](const QString& space, qint64 position, qint64 tabIndex) {
        BrowserTab tab;
        tab.providerId = arc.id;
        tab.windowIndex = 1;
        tab.tabIndex = tabIndex;
        tab.windowIdString = "W||||" + space + "||||" + QString::number(position);
        tab.title = space + QString::number(tabIndex);
        tab.id = BrowserTab::makeId(arc.id, 0, tab.windowIdString, 1, tabIndex);
        return tab;
    };
    BrowserTab chromeTab;
    chromeTab.providerId = chrome.id;
    chromeTab.windowIndex = 1;
    chromeTab.tabIndex = 1;
    chromeTab.title = "chrome";
    BrowserTab unknown = chromeTab;
    unknown.providerId = QUuid::createUuid();
    unknown.title = "unknown provider";
    const QHash<QUuid, int> order{{chrome.id, 1}, {arc.id, 13}};
    const auto merged = BrowserTabsManager::mergeTabs(
        {{unknown},
         {arcTab("A", 1, 1), arcTab("A", 1, 2), arcTab("B", 2, 1), arcTab("B", 2, 2)},
         {chromeTab}},
        order);
    QCOMPARE(titles(merged), QStringList({"chrome", "A1", "B1", "A2", "B2", "unknown provider"}));
}

void TestTabsManager::selectionAfterLoad_data() {
    QTest::addColumn<int>("selected");       // index into the first listing, -1 for none
    QTest::addColumn<QStringList>("second"); // titles of the second listing (same positions)
    QTest::addColumn<QString>("expected");   // title of the selection after it, "nil" for none
    QTest::newRow("kept: the old record stays") << 1 << QStringList{"a", "b renamed"} << "b";
    QTest::newRow("vanished: first tab") << 2 << QStringList{"a", "b"} << "a";
    QTest::newRow("none: first tab") << -1 << QStringList{"x"} << "x";
    QTest::newRow("empty listing: none") << 0 << QStringList{} << "nil";
}

void TestTabsManager::selectionAfterLoad() {
    QFETCH(int, selected);
    QFETCH(QStringList, second);
    QFETCH(QString, expected);
    Fixture f;
    TestProvider* provider = f.providers[0];
    provider->setTabs(
        {provider->tab(1, 1, "a"), provider->tab(1, 2, "b"), provider->tab(1, 3, "c")});
    QVERIFY(f.load());
    if (selected >= 0)
        f.manager->setSelectedTab(f.manager->tabs().at(selected));
    else
        f.manager->setSelectedTab(std::nullopt);

    QList<BrowserTab> next;
    for (int i = 0; i < second.size(); ++i)
        next.append(provider->tab(1, i + 1, second[i]));
    provider->setTabs(next);
    PrintCapture printed;
    QVERIFY(f.load());
    const auto selection = f.manager->selectedTab();
    QCOMPARE(selection ? selection->title : QString("nil"), expected);
    const bool changed = !(selected == 1);
    QCOMPARE(printed.lines(),
             changed ? QStringList{"Selected tab changed: " + expected} : QStringList{});
}

void TestTabsManager::filter_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty: everything in order")
        << "" << QStringList{"Café Central", "Mail — Inbox", "News", "cafe notes"};
    QTest::newRow("capitals find lower case") << "INBOX" << QStringList{"Mail — Inbox"};
    QTest::newRow("url matches") << "news.example" << QStringList{"News"};
    QTest::newRow("cafe does not find café") << "cafe" << QStringList{"cafe notes"};
    QTest::newRow("café finds only café") << "CAFÉ" << QStringList{"Café Central"};
    QTest::newRow("single space, not trimmed")
        << " " << QStringList{"Café Central", "Mail — Inbox", "cafe notes"};
    QTest::newRow("no match") << "zzz" << QStringList{};
}

void TestTabsManager::filter() {
    QFETCH(QString, search);
    QFETCH(QStringList, expected);
    TestProvider provider(BrowserDefinition::supportedBrowsers().at(1));
    const QList<BrowserTab> tabs{
        provider.tab(1, 1, "Café Central", "https://central.example/"),
        provider.tab(1, 2, "Mail — Inbox", "https://mail.example/"),
        provider.tab(1, 3, "News", "https://news.example/today"),
        provider.tab(1, 4, "cafe notes", "https://notes.example/"),
    };
    QCOMPARE(titles(TabFilter::filteredTabs(tabs, search)), expected);
}

// The filter folds case beyond ASCII, and keeps diacritics.
void TestTabsManager::filterFoldsCaseBeyondAscii_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("matches");
    const QString kelvin = QString(QChar(0x212A)) + "elvin";   // KELVIN SIGN
    const QString longS = QString(QChar(0x017F)) + "ign";      // LATIN SMALL LETTER LONG S
    const QString deseret = QString::fromUtf8("\U00010400bc"); // an astral capital letter
    QTest::newRow("kelvin sign, ascii search") << kelvin << "KEL" << true;
    QTest::newRow("long s, ascii search") << longS << "sig" << true;
    QTest::newRow("astral letter, ascii search") << deseret << "bc" << true;
    QTest::newRow("astral letter, astral search")
        << deseret << QString::fromUtf8("\U00010428") << true;
    QTest::newRow("diacritics, accented search") << "Crème brûlée"
                                                 << "BRÛL" << true;
    QTest::newRow("diacritics, plain search") << "Crème brûlée"
                                              << "brul" << false;
    QTest::newRow("greek with final sigma") << "ΣΊΣΥΦΟΣ"
                                            << "σίσυφος" << true;
    QTest::newRow("dotless i is not i") << "ıstanbul"
                                        << "IST" << false;
    QTest::newRow("needle longer than title") << "ab"
                                              << "abc" << false;
    QTest::newRow("match at the end") << "xxABC"
                                      << "abc" << true;
}

void TestTabsManager::filterFoldsCaseBeyondAscii() {
    QFETCH(QString, title);
    QFETCH(QString, search);
    QFETCH(bool, matches);
    BrowserTab tab;
    tab.title = title;
    QCOMPARE(TabFilter::matches(tab, search), matches);
}

void TestTabsManager::selectionMoves_data() {
    QTest::addColumn<QStringList>("visible"); // empty: the moves walk the full list
    QTest::addColumn<QString>("selected");    // "" for no selection
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("previous");
    const QStringList abc{"a", "b", "c"};
    QTest::newRow("last wraps to first") << abc << "c"
                                         << "a"
                                         << "b";
    QTest::newRow("first wraps to last") << abc << "a"
                                         << "b"
                                         << "c";
    QTest::newRow("no selection") << abc << ""
                                  << "b"
                                  << "c";
    QTest::newRow("single tab") << QStringList{"b"} << "b"
                                << "b"
                                << "b";
    QTest::newRow("selection filtered out") << QStringList{"b", "c"} << "a"
                                            << "b"
                                            << "c";
    QTest::newRow("nothing visible: full list") << QStringList{} << "d"
                                                << "a"
                                                << "c";
}

void TestTabsManager::selectionMoves() {
    QFETCH(QStringList, visible);
    QFETCH(QString, selected);
    QFETCH(QString, next);
    QFETCH(QString, previous);
    Fixture f;
    TestProvider* provider = f.providers[0];
    provider->setTabs({provider->tab(1, 1, "a"), provider->tab(1, 2, "b"), provider->tab(1, 3, "c"),
                       provider->tab(1, 4, "d")});
    QVERIFY(f.load());
    auto byTitle = [&](const QString& title) {
        for (const BrowserTab& tab : f.manager->tabs()) {
            if (tab.title == title)
                return tab;
        }
        return BrowserTab{};
    };
    QList<BrowserTab> visibleTabs;
    for (const QString& title : visible)
        visibleTabs.append(byTitle(title));
    f.manager->setVisibleTabs(visibleTabs);
    const std::optional<BrowserTab> start =
        selected.isEmpty() ? std::nullopt : std::optional(byTitle(selected));

    f.manager->setSelectedTab(start);
    f.manager->selectNextTab();
    QCOMPARE(f.manager->selectedTab()->title, next);
    f.manager->setSelectedTab(start);
    f.manager->selectPreviousTab();
    QCOMPARE(f.manager->selectedTab()->title, previous);
}

// A search that matches nothing shows no tab: the moves, Return and the close shortcut act on
// nothing, however the selection came about (a reload may leave a hidden tab selected).
void TestTabsManager::searchMatchingNothingActsOnNothing() {
    Fixture f;
    TestProvider* provider = f.providers[0];
    provider->setTabs(
        {provider->tab(1, 1, "a"), provider->tab(1, 2, "b"), provider->tab(1, 3, "c")});
    QVERIFY(f.load());
    f.manager->setVisibleTabs({}, true);
    f.manager->setSelectedTab(std::nullopt);
    f.manager->selectNextTab();
    f.manager->selectNextTab();
    QVERIFY(!f.manager->selectedTab());
    f.manager->selectPreviousTab();
    QVERIFY(!f.manager->selectedTab());

    f.manager->setSelectedTab(f.manager->tabs().at(1)); // as a reload could leave it
    f.manager->selectNextTab();
    QCOMPARE(f.manager->selectedTab()->title, "b");
    QCoro::waitFor(f.manager->closeSelectedTab());
    QVERIFY(!f.manager->activateSelectedTab());
    QCoreApplication::processEvents();
    QCOMPARE(provider->currentTabs().size(), 3);
    QVERIFY(provider->activated.isEmpty());
    QVERIFY(f.recorder->events.isEmpty()); // no close was even attempted

    // nothing typed: an empty list still stands for every tab
    f.manager->setVisibleTabs({}, false);
    f.manager->setSelectedTab(std::nullopt);
    f.manager->selectNextTab();
    QCOMPARE(f.manager->selectedTab()->title, "b");
}

void TestTabsManager::activateSelectedTabOnlyWhenListed() {
    Fixture f;
    TestProvider* provider = f.providers[0];
    provider->setTabs({provider->tab(1, 1, "a"), provider->tab(1, 2, "b")});
    QVERIFY(f.load());
    const BrowserTab a = f.manager->tabs().at(0);
    const BrowserTab b = f.manager->tabs().at(1);
    f.manager->setVisibleTabs({b}, true);
    f.manager->setSelectedTab(a); // filtered out
    QVERIFY(!f.manager->activateSelectedTab());
    f.manager->setSelectedTab(b);
    QVERIFY(f.manager->activateSelectedTab());
    QTRY_COMPARE(provider->activated.size(), 1);
    QCOMPARE(provider->activated[0].title, "b");
}

void TestTabsManager::activationGoesToOwningProvider() {
    Fixture f(2);
    TestProvider* chrome = f.providers[1];
    BrowserTab tab = chrome->tab(2, 3, "Docs");
    PrintCapture printed;
    f.manager->activateTab(tab);
    QTRY_COMPARE(chrome->activated.size(), 1);
    QCOMPARE(chrome->activated[0].id, tab.id);
    QVERIFY(f.providers[0]->activated.isEmpty());

    BrowserTab orphan = tab;
    orphan.providerId = QUuid::createUuid();
    orphan.title = "Orphan";
    f.manager->activateTab(orphan);
    QTRY_COMPARE(printed.lines().size(), 3);
    QCOMPARE(printed.lines(), QStringList({"Activating tab: Docs", "Activating tab: Orphan",
                                           "⚠️ Provider not found for tab: Orphan"}));
}

void TestTabsManager::secondCloseOfSameTabIsRefused() {
    Fixture f;
    TestProvider* provider = f.providers[0];
    provider->setTabs({provider->tab(1, 1, "a"), provider->tab(1, 2, "b")});
    QVERIFY(f.load());
    const BrowserTab tab = f.manager->tabs().at(0);
    std::optional<TabCloseResult> first;
    std::optional<TabCloseResult> second;
    closeInto(f.manager.get(), tab, "panel", &first);
    QVERIFY(f.manager->closingTabIDs().contains(tab.id));
    closeInto(f.manager.get(), tab, "mcp", &second);
    QVERIFY(second.has_value()); // refused at once
    QCOMPARE(*second, TabCloseResult::failed("close already in progress"));
    QTRY_VERIFY(first.has_value());
    QCOMPARE(*first, TabCloseResult::closed(TabCloseVerification::nativeId));
    QCOMPARE(provider->currentTabs().size(), 1);
    QVERIFY(f.manager->closingTabIDs().isEmpty());
    QCOMPARE(f.recorder->events.size(), 1);
    QCOMPARE(f.recorder->events[0].first, "tab_closed");
    QCOMPARE(f.recorder->events[0].second, QVariantMap({{"source", "panel"}, {"ok", true}}));
}

void TestTabsManager::closingSelectedTabSelectsNeighbour_data() {
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("closed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("middle: the tab that followed") << QStringList{"a", "b", "c"} << "b"
                                                   << "b"
                                                   << "c";
    QTest::newRow("last: the tab before") << QStringList{"a", "b", "c"} << "c"
                                          << "c"
                                          << "b";
    QTest::newRow("only tab: none") << QStringList{"a"} << "a"
                                    << "a"
                                    << "nil";
    QTest::newRow("not selected: selection stays") << QStringList{"a", "b", "c"} << "a"
                                                   << "b"
                                                   << "a";
}

void TestTabsManager::closingSelectedTabSelectsNeighbour() {
    QFETCH(QStringList, listed);
    QFETCH(QString, selected);
    QFETCH(QString, closed);
    QFETCH(QString, expected);
    Fixture f;
    TestProvider* provider = f.providers[0];
    QList<BrowserTab> tabs;
    for (int i = 0; i < listed.size(); ++i)
        tabs.append(provider->tab(1, i + 1, listed[i]));
    provider->setTabs(tabs);
    QVERIFY(f.load());
    auto byTitle = [&](const QString& title) {
        return *std::find_if(f.manager->tabs().begin(), f.manager->tabs().end(),
                             [&](const BrowserTab& t) { return t.title == title; });
    };
    f.manager->setSelectedTab(byTitle(selected));

    std::optional<TabCloseResult> result;
    closeInto(f.manager.get(), byTitle(closed), "panel", &result);
    // the row disappears at once, before the reload
    QVERIFY(!titles(f.manager->tabs()).contains(closed));
    QTRY_VERIFY(result.has_value());
    QVERIFY(result->isClosed());
    const auto selection = f.manager->selectedTab();
    QCOMPARE(selection ? selection->title : QString("nil"), expected);
    QCOMPARE(f.beeps, 0);
}

void TestTabsManager::failedCloseReloadsAndBeepsOnlyForPanel_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("beeps");
    QTest::newRow("panel") << "panel" << 1;
    QTest::newRow("mcp") << "mcp" << 0;
}

void TestTabsManager::failedCloseReloadsAndBeepsOnlyForPanel() {
    QFETCH(QString, source);
    QFETCH(int, beeps);
    Fixture f;
    TestProvider* provider = f.providers[0];
    provider->setTabs({provider->tab(1, 1, "a"), provider->tab(1, 2, "b")});
    QVERIFY(f.load());
    provider->closeAnswer = TabCloseResult::tabMoved();
    std::optional<TabCloseResult> result;
    closeInto(f.manager.get(), f.manager->tabs().at(1), source, &result);
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, TabCloseResult::tabMoved());
    QCOMPARE(f.beeps, beeps);
    QTRY_VERIFY(!f.manager->isLoading());
    QCOMPARE(provider->fetchCount, 2); // reloaded
    QCOMPARE(titles(f.manager->tabs()), QStringList({"a", "b"}));
    QCOMPARE(f.recorder->events.size(), 1);
    QCOMPARE(f.recorder->events[0].second, QVariantMap({{"source", source}, {"ok", false}}));
}

void TestTabsManager::closeWithoutProvider() {
    Fixture f;
    BrowserTab tab = f.providers[0]->tab(1, 1, "a");
    tab.providerId = QUuid::createUuid();
    const TabCloseResult result = QCoro::waitFor(f.manager->closeTab(tab, "mcp"));
    QCOMPARE(result, TabCloseResult::failed("provider not found"));
    QVERIFY(f.manager->closingTabIDs().isEmpty());
    QCOMPARE(f.recorder->events.size(), 1);
    QCOMPARE(f.recorder->events[0].second, QVariantMap({{"source", "mcp"}, {"ok", false}}));
}

void TestTabsManager::closeDuringRunningLoadUsesSecondRefresh() {
    Fixture f;
    TestProvider* provider = f.providers[0];
    provider->setTabs(
        {provider->tab(1, 1, "a"), provider->tab(1, 2, "b"), provider->tab(1, 3, "c")});
    QVERIFY(f.load());
    const BrowserTab b = f.manager->tabs().at(1);
    f.manager->setSelectedTab(b);

    // a load that began before the close still lists the closed tab
    provider->holdFetches = true;
    f.manager->loadTabs(true);
    std::optional<TabCloseResult> result;
    closeInto(f.manager.get(), b, "panel", &result);
    QTRY_VERIFY(result.has_value() || provider->heldFetchCount() == 1);
    provider->holdFetches = false;
    provider->releaseFetches();
    QTRY_VERIFY(result.has_value());
    QCOMPARE(provider->fetchCount, 3);
    QCOMPARE(titles(f.manager->tabs()), QStringList({"a", "c"}));
    QCOMPARE(f.manager->selectedTab()->title, "c");
}

void TestTabsManager::catalogueProvidersOverInMemoryBrowsers() {
    // real providers and scripts: a slow Safari, two Chromium-family browsers, Arc with two
    // spaces; listed in catalogue order, Arc's spaces interleaved by position
    InMemoryWorld world(QByteArray(R"({"applications": [
      {"name": "Chromium", "dictionary": "chromium", "windows": [
        {"id": 5, "tabs": [{"id": 1, "title": "chromium 1", "url": "https://c.example/1"}]}]},
      {"name": "Google Chrome", "dictionary": "chromium", "windows": [
        {"id": 7, "tabs": [{"id": 2, "title": "chrome 1", "url": "https://g.example/1"},
                           {"id": 3, "title": "chrome 2", "url": "https://g.example/2"}]}]},
      {"name": "Safari", "dictionary": "webkit", "delaySeconds": 0.01, "windows": [
        {"id": 9, "tabs": [{"name": "safari 1", "url": "https://s.example/1"}]}]},
      {"name": "Arc", "dictionary": "arc", "windows": [{"id": "W", "spaces": [
        {"id": "A", "title": "A", "tabs": [{"id": "a1", "title": "a1", "url": "https://a/1"},
                                           {"id": "a2", "title": "a2", "url": "https://a/2"}]},
        {"id": "B", "title": "B", "tabs": [{"id": "b1", "title": "b1", "url": "https://b/1"},
                                           {"id": "b2", "title": "b2", "url": "https://b/2"}]}]}]}
    ]})"));
    Analytics analytics;
    BrowserTabsManager manager(BrowserTabsManager::catalogueProviders(world.environment()),
                               std::make_shared<ManualClock>(), analytics, {});
    QCOMPARE(manager.providers().size(), size_t(19));
    const QList<BrowserTab> tabs = QCoro::waitFor(manager.refreshTabs());
    QStringList shown = titles(tabs);
    for (QString& title : shown)
        title.remove(QRegularExpression("^\\[Arc W1 [●○].\\] "));
    QCOMPARE(shown, QStringList({"safari 1", "chrome 1", "chrome 2", "chromium 1", "a1", "b1", "a2",
                                 "b2"}));
    QCOMPARE(manager.selectedTab()->title, "safari 1");
}

QTEST_GUILESS_MAIN(TestTabsManager)
#include "tst_tabsmanager.moc"
