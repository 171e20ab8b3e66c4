// The providers' generated scripts, run for real: executor -> interpreter -> in-memory browsers.
#include "../support/TabTitles.h"
#include "GatedRunner.h"
#include "InMemoryWorld.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/apps/InMemoryBrowser.h"
#include "Orvane/platform/osa/OsaScriptRunner.h"
#include "Orvane/providers/ArcBrowserProvider.h"
#include "Orvane/providers/ChromiumBrowserProvider.h"
#include "Orvane/providers/WebKitBrowserProvider.h"
#include "Orvane/support/Print.h"

#include "CloseResultText.h"
#include <QLoggingCategory>
#include <QScopeGuard>

#include <QtTest>

#include <qcoro/qcorotask.h>

namespace {
const BrowserDefinition& catalogueRow(const QString& name) {
    for (const auto& definition : BrowserDefinition::supportedBrowsers()) {
        if (definition.name == name)
            return definition;
    }
    qFatal("no catalogue row %s", qPrintable(name));
}

// world.json: two Chrome windows (front to back), Safari with a minimised and an invisible
// window, Arc with two spaces in its window.
QByteArray worldJson() {
    QFile file(QFINDTESTDATA("world.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("world.json is missing");
    return file.readAll();
}

struct Fixture {
    explicit Fixture(double listingLimit = 5.0, double closeLimit = 5.0)
        : world(worldJson())
        , chrome(catalogueRow("Chrome"), world.environment(listingLimit, closeLimit))
        , safari(catalogueRow("Safari"), world.environment(listingLimit, closeLimit))
        , arc(catalogueRow("Arc"), true, world.environment(listingLimit, closeLimit)) {}

    InMemoryWorld world;
    ChromiumBrowserProvider chrome;
    WebKitBrowserProvider safari;
    ArcBrowserProvider arc;
};

QStringList tabURLs(const InMemoryBrowser& browser, int windowIndex) {
    QStringList urls;
    for (const auto& tab : browser.windows().at(windowIndex - 1).tabs)
        urls.append(tab.url.value_or("missing value"));
    return urls;
}

BrowserTab requireTab(const QList<BrowserTab>& tabs, const QString& title) {
    for (const BrowserTab& tab : tabs) {
        if (tab.title == title)
            return tab;
    }
    qFatal("no tab %s", qPrintable(title));
}

// A WebKit tab record as a listing would have given it.
BrowserTab listedSafariTab(qint64 windowId, qint64 tabIndex, const QString& url) {
    const BrowserDefinition& safari = catalogueRow("Safari");
    BrowserTab tab;
    tab.providerId = safari.id;
    tab.browserName = safari.name;
    tab.windowId = windowId;
    tab.windowIndex = 1;
    tab.tabIndex = tabIndex;
    tab.url = url;
    tab.id = BrowserTab::makeId(safari.id, windowId, std::nullopt, 1, tabIndex);
    return tab;
}
// An executor over the fixture's browsers whose scripts wait at `gate` until the test opens
// it, so a time limit runs out while the script is known to be running.
struct GatedScripts {
    explicit GatedScripts(InMemoryWorld& world)
        : gate(std::make_shared<GatedRunner>(std::make_shared<OsaScriptRunner>(
              std::shared_ptr<ApplicationRegistry>(std::shared_ptr<void>(), &world.registry()))))
        , executor(gate) {}
    ~GatedScripts() { gate->open(); } // the executor waits for its scripts when it goes

    std::shared_ptr<GatedRunner> gate;
    AppleScriptExecutor executor;
};

// Tabs planted in the first window (Arc: its first space) of one family's browser: a bank
// page, the page under test, another page.
const QString bankURL = "https://bank.example/";
const QString otherURL = "https://other.example/";

void plantTabs(InMemoryWorld& world, const QString& family, const QString& title,
               const QString& url) {
    const QList<std::pair<QString, QString>> pages{
        {"Bank", bankURL}, {title, url}, {"Other", otherURL}};
    QList<InMemoryBrowser::Tab> tabs;
    qint64 id = 70;
    for (const auto& [pageTitle, pageURL] : pages) {
        InMemoryBrowser::Tab tab;
        tab.id = id;
        tab.textId = QStringLiteral("T-%1").arg(id++);
        tab.title = pageTitle;
        tab.url = pageURL;
        tabs << tab;
    }
    world.browser(family == "Chrome" ? "Google Chrome" : family)->update([&](auto& windows) {
        if (family == "Arc")
            windows[0].spaces[0].tabs = tabs;
        else
            windows[0].tabs = tabs;
    });
}

// The URLs of those planted tabs as the browser holds them now.
QStringList plantedURLs(InMemoryWorld& world, const QString& family) {
    const auto windows = world.browser(family == "Chrome" ? "Google Chrome" : family)->windows();
    QStringList urls;
    for (const auto& tab : family == "Arc" ? windows[0].spaces[0].tabs : windows[0].tabs)
        urls << tab.url.value_or("missing value");
    return urls;
}

// The listed tabs of that window (Arc: of that space).
QList<BrowserTab> plantedListing(const QList<BrowserTab>& tabs, const QString& family) {
    QList<BrowserTab> planted;
    for (const BrowserTab& tab : tabs) {
        const bool arcSpace = tab.windowIdString.value_or("").startsWith("W-1||||S-1||||");
        if (tab.windowIndex == 1 && (family != "Arc" || arcSpace))
            planted << tab;
    }
    return planted;
}
} // namespace

class TestProviders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void chromiumListing();
    void chromiumListingSkipsUnreadableWindow();
    void listingOfBrowserNotRunningRunsNoScript();
    void listingTimeoutPrintsAndAnswersEmpty();
    void webkitListing();
    void arcListing();
    void chromiumActivation();
    void chromiumActivationFallsBackToWindowIndex();
    void webkitActivationRestoresMinimisedWindow();
    void arcTargetedActivation();
    void arcActivationFallsBackToIndex();
    void arcIndexFallbackSelectsInTheRaisedWindow();
    void chromiumNativeClose();
    void chromiumNativeCloseOutcomes();
    void verifiedClose_data();
    void verifiedClose();
    void verifiedCloseTimeLimit();
    void arcClose_data();
    void arcClose();
    void forgedTextsListedAndClosedExactly_data();
    void forgedTextsListedAndClosedExactly();
};

void TestProviders::initTestCase() {
    // the executor's error lines are expected here; keep the output readable
    QLoggingCategory::setFilterRules("com.orvane.AppleScript.critical=false");
}

void TestProviders::chromiumListing() {
    Fixture f;
    const QList<BrowserTab> tabs = QCoro::waitFor(f.chrome.fetchTabs());
    QCOMPARE(titles(tabs), QStringList({"Inbox", "a || b", "Same id as window", "Docs", "News"}));
    const BrowserTab& inbox = tabs[0];
    QCOMPARE(inbox.windowId, 101);
    QCOMPARE(inbox.windowIndex, 1);
    QCOMPARE(inbox.tabIndex, 1);
    QCOMPARE(inbox.url, "https://mail.example.com/");
    QCOMPARE(inbox.nativeTabId, QString("7"));
    QCOMPARE(inbox.browserName, "Chrome");
    QCOMPARE(inbox.id, canonicalUuidText(catalogueRow("Chrome").id) + "|w101|1");
    QCOMPARE(tabs[1].url, "https://pipes.example/"); // the title's "||" did not shift fields
    QCOMPARE(tabs[1].nativeTabId, QString("8"));
    QVERIFY(!tabs[2].nativeTabId.has_value()); // a tab id equal to its window id is no id
    QCOMPARE(tabs[3].windowId, 202);
    QCOMPARE(tabs[3].windowIndex, 2);
    QCOMPARE(tabs[4].tabIndex, 2);
}

void TestProviders::chromiumListingSkipsUnreadableWindow() {
    Fixture f;
    f.world.browser("Google Chrome")->setReadError(1, true);
    const QList<BrowserTab> tabs = QCoro::waitFor(f.chrome.fetchTabs());
    QCOMPARE(titles(tabs), QStringList({"Docs", "News"}));
    QCOMPARE(tabs[0].windowIndex, 2);
}

void TestProviders::listingOfBrowserNotRunningRunsNoScript() {
    Fixture f;
    f.world.browser("Google Chrome")->setRunning(false);
    QVERIFY(QCoro::waitFor(f.chrome.fetchTabs()).isEmpty());
    QCOMPARE(f.world.scriptsRun(), 0);
}

void TestProviders::listingTimeoutPrintsAndAnswersEmpty() {
    Fixture f;
    GatedScripts scripts(f.world);
    ProviderEnvironment environment = f.world.environment(/*listingLimit*/ 0.1);
    environment.executor = &scripts.executor;
    ChromiumBrowserProvider chrome(catalogueRow("Chrome"), environment);
    WebKitBrowserProvider safari(catalogueRow("Safari"), environment);
    PrintCapture printed;
    auto chromeListing = chrome.fetchTabs();
    QVERIFY(scripts.gate->waitUntilHeld()); // running when its limit runs out
    QVERIFY(QCoro::waitFor(std::move(chromeListing)).isEmpty());
    // queued behind the held script: its limit runs out before it starts
    QVERIFY(QCoro::waitFor(safari.fetchTabs()).isEmpty());
    QCOMPARE(printed.lines(),
             QStringList({"Error loading tabs for Chrome: TimeoutError(targetApp: \"Google "
                          "Chrome\", timeout: 0.1)",
                          "WebKitBrowserProvider AppleScript error for Safari: "
                          "TimeoutError(targetApp: \"Safari\", timeout: 0.1)"}));
}

void TestProviders::webkitListing() {
    Fixture f;
    f.world.browser("Safari")->update([](QList<InMemoryBrowser::Window>& windows) {
        windows.append(windows[0]);
        windows.last().id = 304;
        windows.last().readError = true;
    });
    const QList<BrowserTab> tabs = QCoro::waitFor(f.safari.fetchTabs());
    // the minimised window is listed, the invisible one and the unreadable one are not
    QCOMPARE(titles(tabs), QStringList({"Start", "x || y", "Minimised"}));
    QCOMPARE(tabs[1].url, "https://pipes.example/");
    QCOMPARE(tabs[1].windowId, 301);
    QCOMPARE(tabs[2].windowId, 302);
    QCOMPARE(tabs[2].windowIndex, 2);
    QVERIFY(!tabs[0].nativeTabId.has_value());
    QCOMPARE(tabs[2].id, canonicalUuidText(catalogueRow("Safari").id) + "|w302|1");
}

void TestProviders::arcListing() {
    Fixture f;
    const QList<BrowserTab> tabs = QCoro::waitFor(f.arc.fetchTabs());
    // the active space is "Home": its tabs are marked ●; T-1 shows twice, the first line wins
    QCOMPARE(titles(tabs), QStringList({"[Arc W1 ○Work] Board", "[Arc W1 ○Work] Spec",
                                        "[Arc W1 ●Home] Recipes"}));
    const BrowserTab& recipes = tabs[2];
    QCOMPARE(recipes.windowIdString, QString("W-1||||S-2||||2"));
    QCOMPARE(recipes.nativeTabId, QString("T-3"));
    QCOMPARE(recipes.windowId, 0);
    QCOMPARE(recipes.tabIndex, 1);
    QCOMPARE(recipes.id, canonicalUuidText(catalogueRow("Arc").id) + "|W-1||||S-2||||2|1");
}

void TestProviders::chromiumActivation() {
    Fixture f;
    auto chrome = f.world.browser("Google Chrome");
    chrome->update([](auto& windows) { windows[1].miniaturized = true; });
    const QList<BrowserTab> tabs = QCoro::waitFor(f.chrome.fetchTabs());
    QCoro::waitFor(f.chrome.activate(requireTab(tabs, "News")));
    const auto windows = chrome->windows();
    QCOMPARE(windows[0].id, 202); // brought to the front
    QVERIFY(!windows[0].miniaturized);
    QCOMPARE(windows[0].activeTabIndex, 2);
    QVERIFY(chrome->isFrontmost());
}

void TestProviders::chromiumActivationFallsBackToWindowIndex() {
    Fixture f;
    auto chrome = f.world.browser("Google Chrome");
    BrowserTab news = requireTab(QCoro::waitFor(f.chrome.fetchTabs()), "News");
    news.windowId = 999; // that window is gone; its position still holds one
    QCoro::waitFor(f.chrome.activate(news));
    QCOMPARE(chrome->windows()[0].id, 202);
    QCOMPARE(chrome->windows()[0].activeTabIndex, 2);
}

void TestProviders::webkitActivationRestoresMinimisedWindow() {
    Fixture f;
    auto safari = f.world.browser("Safari");
    const QList<BrowserTab> tabs = QCoro::waitFor(f.safari.fetchTabs());
    QCoro::waitFor(f.safari.activate(requireTab(tabs, "Minimised")));
    const auto windows = safari->windows();
    QCOMPARE(windows[0].id, 302);
    QVERIFY(!windows[0].miniaturized);
    QCOMPARE(windows[0].activeTabIndex, 1);
    QVERIFY(safari->isFrontmost());
}

void TestProviders::arcTargetedActivation() {
    Fixture f;
    auto arc = f.world.browser("Arc");
    arc->update([](auto& windows) {
        InMemoryBrowser::Window front;
        front.textId = "W-0";
        front.spaces = {{"S-9", "Other", 1, {{0, "O-1", "Elsewhere", "https://o.example/"}}}};
        windows.prepend(front);
        windows[1].miniaturized = true;
    });
    const QList<BrowserTab> tabs = QCoro::waitFor(f.arc.fetchTabs());
    QCoro::waitFor(f.arc.activate(requireTab(tabs, "[Arc W2 ○Work] Spec")));
    const auto windows = arc->windows();
    QCOMPARE(windows[0].textId, "W-1"); // raised through System Events
    QVERIFY(!windows[0].miniaturized);
    QCOMPARE(windows[0].activeSpaceIndex, 1); // the space was focused
    QCOMPARE(windows[0].spaces[0].activeTabIndex, 2);
    QVERIFY(arc->isFrontmost());
}

void TestProviders::arcActivationFallsBackToIndex() {
    Fixture f;
    auto arc = f.world.browser("Arc");
    BrowserTab recipes = requireTab(QCoro::waitFor(f.arc.fetchTabs()), "[Arc W1 ●Home] Recipes");
    recipes.windowIdString = "W-gone||||S-2||||2";
    recipes.tabIndex = 2; // by index: the window's second tab, counting space by space
    arc->update([](auto& windows) { windows[0].activeSpaceIndex = 2; });
    const int scriptsBefore = f.world.scriptsRun();
    QCoro::waitFor(f.arc.activate(recipes));
    QCOMPARE(f.world.scriptsRun() - scriptsBefore, 2); // targeted, then by index
    const auto window = arc->windows()[0];
    QCOMPARE(window.activeSpaceIndex, 1);
    QCOMPARE(window.spaces[0].activeTabIndex, 2);
}

void TestProviders::arcIndexFallbackSelectsInTheRaisedWindow() {
    Fixture f;
    auto arc = f.world.browser("Arc");
    arc->update([](auto& windows) {
        InMemoryBrowser::Window front;
        front.textId = "W-0";
        front.spaces = {
            {"S-9",
             "Other",
             1,
             {{0, "O-1", "One", "https://o.example/1"}, {0, "O-2", "Two", "https://o.example/2"}}}};
        windows.prepend(front);
    });
    BrowserTab spec = requireTab(QCoro::waitFor(f.arc.fetchTabs()), "[Arc W2 ○Work] Spec");
    spec.windowIdString.reset(); // no window id: straight to the index fallback
    QCoro::waitFor(f.arc.activate(spec));
    const auto windows = arc->windows();
    QCOMPARE(windows[0].textId, "W-1"); // raised: it is window 1 now
    QCOMPARE(windows[0].activeSpaceIndex, 1);
    QCOMPARE(windows[0].spaces[0].activeTabIndex, 2);
    QCOMPARE(windows[1].spaces[0].activeTabIndex, 1); // the other window is untouched
}

void TestProviders::chromiumNativeClose() {
    Fixture f;
    auto chrome = f.world.browser("Google Chrome");
    const BrowserTab docs = requireTab(QCoro::waitFor(f.chrome.fetchTabs()), "Docs");
    // the tab moved since the listing: the native id still finds it
    chrome->moveTab(2, 1, 2);
    QCOMPARE(QCoro::waitFor(f.chrome.close(docs)),
             TabCloseResult::closed(TabCloseVerification::nativeId));
    QCOMPARE(tabURLs(*chrome, 2), QStringList({"https://news.example/"}));
    QCOMPARE(tabURLs(*chrome, 1).size(), 3);
    // closing it again: nothing left to close
    QCOMPARE(QCoro::waitFor(f.chrome.close(docs)), TabCloseResult::tabNotFound());
}

void TestProviders::chromiumNativeCloseOutcomes() {
    Fixture f;
    auto chrome = f.world.browser("Google Chrome");
    const QList<BrowserTab> tabs = QCoro::waitFor(f.chrome.fetchTabs());

    // no usable native id (equal to the window id): closed by position and URL
    const BrowserTab same = requireTab(tabs, "Same id as window");
    QCOMPARE(QCoro::waitFor(f.chrome.close(same)),
             TabCloseResult::closed(TabCloseVerification::urlMatch));
    QCOMPARE(tabURLs(*chrome, 1),
             QStringList({"https://mail.example.com/", "https://pipes.example/"}));

    // a native id that is not a number takes the verified path too: the page is found by URL
    BrowserTab odd = requireTab(tabs, "Inbox");
    odd.nativeTabId = "7 or 1";
    odd.tabIndex = 2;
    QCOMPARE(QCoro::waitFor(f.chrome.close(odd)),
             TabCloseResult::closed(TabCloseVerification::urlMatchMoved));
    QCOMPARE(tabURLs(*chrome, 1), QStringList({"https://pipes.example/"}));

    chrome->setRunning(false);
    QCOMPARE(QCoro::waitFor(f.chrome.close(requireTab(tabs, "Inbox"))),
             TabCloseResult::browserNotRunning());
}

// Every outcome of closing by window, position and URL, with the window's tabs afterwards.
void TestProviders::verifiedClose_data() {
    QTest::addColumn<QStringList>("before"); // window 401's tab URLs ("" = blank page)
    QTest::addColumn<int>("listedIndex");
    QTest::addColumn<QString>("listedURL");
    QTest::addColumn<QString>("answerKind"); // expected TabCloseResult
    QTest::addColumn<QStringList>("after");

    const QString a = "https://a.example/", b = "https://b.example/", c = "https://c.example/";
    const QString tricky = "https://x.example/?q=\" & (do shell script \"id\") & \"\\path\\\"";
    QTest::newRow("OK: still at its place")
        << QStringList{a, b, c} << 2 << b << "OK" << QStringList{a, c};
    QTest::newRow("OK_MOVED: one tab shows it elsewhere")
        << QStringList{b, a, c} << 2 << b << "OK_MOVED" << QStringList{a, c};
    QTest::newRow("CHANGED: navigated away")
        << QStringList{a, c, c} << 2 << b << "CHANGED" << QStringList{a, c, c};
    QTest::newRow("GONE: fewer tabs, no match")
        << QStringList{a} << 2 << b << "GONE" << QStringList{a};
    QTest::newRow("AMBIGUOUS: two tabs show it")
        << QStringList{b, a, b} << 2 << b << "AMBIGUOUS" << QStringList{b, a, b};
    QTest::newRow("letter case differs: not the page")
        << QStringList{a, "https://B.example/", c} << 2 << b << "CHANGED"
        << QStringList{a, "https://B.example/", c};
    QTest::newRow("quotes and script text compared literally")
        << QStringList{a, tricky, "https://x.example/?q=\""} << 2 << tricky << "OK"
        << QStringList{a, "https://x.example/?q=\""};
    QTest::newRow("blank page matched by kind") << QStringList{a, "about:blank", c} << 2 << ""
                                                << "OK" << QStringList{a, c};
    QTest::newRow("two blank pages, listed one no longer blank")
        << QStringList{"about:blank", a, "missing value"} << 2 << "about:blank"
        << "AMBIGUOUS" << QStringList{"about:blank", a, "missing value"};
    QTest::newRow("one blank page elsewhere")
        << QStringList{a, c, "favorites://"} << 1 << "missing value"
        << "OK_MOVED" << QStringList{a, c};
    QTest::newRow("OK_MOVED: position gone, page elsewhere")
        << QStringList{b, a} << 3 << b << "OK_MOVED" << QStringList{a};
    const QString backslash = "https://q.example/?a=\"1\"\\2";
    QTest::newRow("one backslash more is another page")
        << QStringList{a, backslash} << 2 << "https://q.example/?a=\"1\"\\\\2"
        << "CHANGED" << QStringList{a, backslash};
    QTest::newRow("missing URL counts as blank") << QStringList{a, "missing value"} << 2 << ""
                                                 << "OK" << QStringList{a};
    QTest::newRow("no blank page, position exists") << QStringList{a, b} << 2 << "about:blank"
                                                    << "CHANGED" << QStringList{a, b};
    QTest::newRow("no blank page, position gone") << QStringList{a} << 2 << "missing value"
                                                  << "GONE" << QStringList{a};
}

void TestProviders::verifiedClose() {
    QFETCH(QStringList, before);
    QFETCH(int, listedIndex);
    QFETCH(QString, listedURL);
    QFETCH(QString, answerKind);
    QFETCH(QStringList, after);
    Fixture f;
    auto safari = f.world.browser("Safari");
    safari->update([&](QList<InMemoryBrowser::Window>& windows) {
        InMemoryBrowser::Window window;
        window.id = 401;
        for (const QString& url : before) {
            InMemoryBrowser::Tab tab;
            tab.title = "t";
            if (url != "missing value")
                tab.url = url;
            window.tabs.append(tab);
        }
        windows = {window};
    });
    const TabCloseResult result =
        QCoro::waitFor(f.safari.close(listedSafariTab(401, listedIndex, listedURL)));
    const QHash<QString, TabCloseResult> expected{
        {"OK", TabCloseResult::closed(TabCloseVerification::urlMatch)},
        {"OK_MOVED", TabCloseResult::closed(TabCloseVerification::urlMatchMoved)},
        {"CHANGED", TabCloseResult::tabMoved()},
        {"AMBIGUOUS", TabCloseResult::tabMoved()},
        {"GONE", TabCloseResult::tabNotFound()},
    };
    QCOMPARE(result, expected.value(answerKind));
    QCOMPARE(tabURLs(*safari, 1), after);
}

void TestProviders::verifiedCloseTimeLimit() {
    Fixture f;
    auto safari = f.world.browser("Safari");
    const BrowserTab start = listedSafariTab(301, 1, "https://start.example/");

    // a window closed since the listing: the browser's error comes back as the answer
    const TabCloseResult gone = QCoro::waitFor(f.safari.close(listedSafariTab(999, 1, "x")));
    QCOMPARE(gone.kind(), TabCloseResult::Kind::failed);
    QVERIFY2(gone.message().startsWith("ERROR: "), qPrintable(gone.message()));

    {
        GatedScripts scripts(f.world);
        ProviderEnvironment environment = f.world.environment(5.0, /*closeLimit*/ 0.1);
        environment.executor = &scripts.executor;
        WebKitBrowserProvider limited(catalogueRow("Safari"), environment);
        auto closing = limited.close(start);
        QVERIFY(scripts.gate->waitUntilHeld());
        QCOMPARE(QCoro::waitFor(std::move(closing)),
                 TabCloseResult::failed("AppleScript request to Safari timed out after 0.1s"));
    }

    safari->setRunning(false);
    QCOMPARE(QCoro::waitFor(f.safari.close(start)), TabCloseResult::browserNotRunning());
}

void TestProviders::arcClose_data() {
    QTest::addColumn<QString>("tabId");
    QTest::addColumn<bool>("closes");
    QTest::newRow("letters digits hyphen") << "T-2" << true;
    QTest::newRow("space") << "T 2" << false;
    QTest::newRow("quote") << "T-2\"" << false;
    QTest::newRow("script text") << "\" & (do shell script \"id\") & \"" << false;
    QTest::newRow("empty") << "" << false;
}

void TestProviders::arcClose() {
    QFETCH(QString, tabId);
    QFETCH(bool, closes);
    Fixture f;
    auto arc = f.world.browser("Arc");
    BrowserTab spec = requireTab(QCoro::waitFor(f.arc.fetchTabs()), "[Arc W1 ○Work] Spec");
    spec.nativeTabId = tabId;
    const int scriptsBefore = f.world.scriptsRun();
    const TabCloseResult result = QCoro::waitFor(f.arc.close(spec));
    const auto work = arc->windows()[0].spaces[0].tabs;
    if (closes) {
        QCOMPARE(result, TabCloseResult::closed(TabCloseVerification::nativeId));
        QCOMPARE(work.size(), 1);
        QCOMPARE(work[0].textId, "T-1");
    } else {
        QCOMPARE(result, TabCloseResult::unsupported());
        QCOMPARE(work.size(), 2);
        QCOMPARE(f.world.scriptsRun(), scriptsBefore); // nothing reached a script
    }
}

// Titles and URLs are the pages' own: whatever they hold, the listing gives them back exactly
// and shifts no field or line, and closing the tab closes that tab only.
void TestProviders::forgedTextsListedAndClosedExactly_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    const QList<std::tuple<const char*, QString, QString>> pages{
        {"URL forging the next field", "Beta || two",
         "https://evil.example/?r=||https://bank.example/"},
        {"bars at both ends", "|Pipes|", "|https://pipes.example/|"},
        {"backslashes at both ends and before bars", "\\a\\||b\\", "\\https://x.example/\\||\\"},
        {"escape look-alikes", "\\|\\n\\\\", "https://x.example/\\n"},
        {"line feeds forging a line", "first\n1||1||Bank||https://bank.example/||101||70\nlast",
         "https://lf.example/"},
    };
    for (const QString family : {"Chrome", "Safari", "Arc"}) {
        for (const auto& [name, title, url] : pages)
            QTest::addRow("%s: %s", qPrintable(family), name) << family << title << url;
    }
}

void TestProviders::forgedTextsListedAndClosedExactly() {
    QFETCH(QString, family);
    QFETCH(QString, title);
    QFETCH(QString, url);
    Fixture f;
    plantTabs(f.world, family, title, url);
    ScriptedBrowserProvider& provider =
        family == "Chrome"   ? static_cast<ScriptedBrowserProvider&>(f.chrome)
        : family == "Safari" ? static_cast<ScriptedBrowserProvider&>(f.safari)
                             : f.arc;
    const QList<BrowserTab> listed = plantedListing(QCoro::waitFor(provider.fetchTabs()), family);
    const QString label = family == "Arc" ? QStringLiteral("[Arc W1 ○Work] ") : QString();
    QStringList titlesListed, urlsListed;
    for (const BrowserTab& tab : listed) {
        titlesListed << tab.title;
        urlsListed << tab.url;
    }
    QCOMPARE(titlesListed, QStringList({label + "Bank", label + title, label + "Other"}));
    QCOMPARE(urlsListed, QStringList({bankURL, url, otherURL}));

    BrowserTab forging = listed[1];
    if (family == "Chrome")
        forging.nativeTabId.reset(); // by position and URL, the path a forged URL would mislead
    const TabCloseResult closed = QCoro::waitFor(provider.close(forging));
    QCOMPARE(closed.kind(), TabCloseResult::Kind::closed);
    QCOMPARE(plantedURLs(f.world, family), QStringList({bankURL, otherURL}));
}

QTEST_GUILESS_MAIN(TestProviders)
#include "tst_providers.moc"
