// The scripts the providers generate, asked of the providers themselves and run in the
// interpreter against in-memory browsers: their exact answers and what they leave behind.
#include "GatedRunner.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/apps/ApplicationRegistry.h"
#include "Orvane/platform/apps/InMemoryBrowser.h"
#include "Orvane/platform/osa/OsaScriptRunner.h"
#include "Orvane/providers/ArcBrowserProvider.h"
#include "Orvane/providers/ChromiumBrowserProvider.h"
#include "Orvane/providers/ListingAnswer.h"
#include "Orvane/providers/ScriptTemplate.h"
#include "Orvane/providers/WebKitBrowserProvider.h"
#include "Orvane/scripting/AppleScriptExecutor.h"

#include <QtTest>
#include <qcoro/qcorotask.h>

namespace {

std::shared_ptr<ApplicationRegistry> browsers() {
    QString error;
    auto world = ApplicationRegistry::fromFixtureFile(
        QStringLiteral(ORVANE_TEST_FIXTURES "/browsers.json"), &error);
    if (!world)
        qFatal("fixture: %s", qPrintable(error));
    return world;
}

const BrowserDefinition& catalogueRow(const QString& name) {
    for (const auto& definition : BrowserDefinition::supportedBrowsers()) {
        if (definition.name == name)
            return definition;
    }
    qFatal("no catalogue row %s", qPrintable(name));
}

// The providers only hand out their sources here; nothing runs through them.
ChromiumBrowserProvider chromium(const QString& row = QStringLiteral("Chrome")) {
    return ChromiumBrowserProvider(catalogueRow(row));
}
WebKitBrowserProvider safari() {
    return WebKitBrowserProvider(catalogueRow(QStringLiteral("Safari")));
}
ArcBrowserProvider arc() {
    return ArcBrowserProvider(catalogueRow(QStringLiteral("Arc")));
}

BrowserTab tabAt(qint64 windowId, qint64 tabIndex, qint64 windowIndex) {
    BrowserTab tab;
    tab.windowId = windowId;
    tab.tabIndex = tabIndex;
    tab.windowIndex = windowIndex;
    return tab;
}

BrowserTab withNativeId(const QString& id) {
    BrowserTab tab;
    tab.nativeTabId = id;
    return tab;
}

// An Arc record as its listing writes it: window id, space id, space position.
BrowserTab arcTab(const QString& windowIdString, qint64 tabIndex, qint64 windowIndex = 1) {
    BrowserTab tab = tabAt(0, tabIndex, windowIndex);
    tab.windowIdString = windowIdString;
    return tab;
}

// The runner's answer as the provider sees it; errors as "error <number>: <message>".
QString answer(OsaScriptRunner& runner, const QString& source) {
    const ScriptRunOutcome outcome = runner.run(source);
    if (outcome.status != ScriptRunOutcome::Status::completed)
        return QStringLiteral("error %1: %2").arg(outcome.errorNumber).arg(*outcome.errorMessage);
    return outcome.text.value_or(QStringLiteral("<no result>"));
}

QCoro::Task<ScriptResult> execute(AppleScriptExecutor& executor, QString source,
                                  std::optional<double> timeout) {
    ScriptResult result =
        co_await executor.executeAsync(std::move(source), "Google Chrome", timeout);
    co_return result;
}
} // namespace

class TestProviderScripts : public QObject {
    Q_OBJECT
private slots:
    void escapingRoundTrip_data();
    void escapingRoundTrip();
    void chromiumListing();
    void listingOfAbsentBrowser_data();
    void listingOfAbsentBrowser();
    void listingAgainOnceTheBrowserIsThere();
    void chromiumActivation_data();
    void chromiumActivation();
    void nativeClose_data();
    void nativeClose();
    void verifiedCloseOfGoneWindowAndAbsentBrowser();
    void webkitListing();
    void arcListing();
    void arcTargetedActivation_data();
    void arcTargetedActivation();
    void arcIndexActivation();
    void throughTheExecutor();
    void slowBrowserRunsIntoTheTimeLimit();
};

// What the listing scripts' escaping writes, the listing reader gives back exactly.
void TestProviderScripts::escapingRoundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "Inbox";
    QTest::newRow("empty") << "";
    QTest::newRow("separator") << "a||b";
    QTest::newRow("bars at both ends") << "|x|";
    QTest::newRow("backslashes at both ends") << "\\x\\";
    QTest::newRow("backslash before bars") << "x\\||";
    QTest::newRow("escape look-alikes") << "\\|\\n\\\\";
    QTest::newRow("line feeds") << "\nfirst\nsecond\n";
    QTest::newRow("carriage return stays") << "a\rb";
    QTest::newRow("letters in both cases around bars") << "N|n||N";
}

void TestProviderScripts::escapingRoundTrip() {
    QFETCH(QString, text);
    const QString script = "set fieldTexts to {" + ScriptTemplate::stringLiteral(text) +
                           ", 7, \"end\"}\n" + ListingAnswer::escapingSource() +
                           "set AppleScript's text item delimiters to \"||\"\n"
                           "return (fieldTexts as text) & linefeed";
    OsaScriptRunner runner(browsers());
    const QList<QStringList> expected{QStringList{text, "7", "end"}};
    QCOMPARE(ListingAnswer::lines(answer(runner, script)), expected);
}

void TestProviderScripts::chromiumListing() {
    OsaScriptRunner runner(browsers());
    // the unreadable window is left out by its own try; the "||" of a title is escaped
    QCOMPARE(answer(runner, chromium().listingSource()),
             "1||1||Inbox||https://mail.example.com/||101||7\n"
             "1||2||Plan \\|\\| Notes||https://notes.example/||101||8\n"
             "3||1||Big id||https://big.example/||103||1234567890\n"
             "3||2||Second||https://second.example/||103||11\n"
             "3||3||Third||https://third.example/||103||12\n");
}

void TestProviderScripts::listingOfAbsentBrowser_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("chromium, not running") << chromium().listingSource();
    QTest::newRow("chromium, not registered") << chromium("Brave").listingSource();
    QTest::newRow("webkit, not running") << safari().listingSource();
    QTest::newRow("native close, not registered")
        << *chromium("Vivaldi").closeSource(withNativeId("7"));
}

void TestProviderScripts::listingOfAbsentBrowser() {
    QFETCH(QString, source);
    auto world = browsers();
    world->browser("Google Chrome")->setRunning(false);
    world->browser("Safari")->setRunning(false);
    OsaScriptRunner runner(world);
    QCOMPARE(answer(runner, source), "NOT_RUNNING");
}

// A runner keeps the script it parsed for the next run of the same source; one parsed while its
// browser was unknown (all dictionaries' terms apply) is parsed again once the browser is there.
void TestProviderScripts::listingAgainOnceTheBrowserIsThere() {
    auto world = browsers();
    OsaScriptRunner runner(world);
    const QString listing = chromium("Brave").listingSource();
    // "location" is no term of Chromium's: a variable there, an Arc tab's property elsewhere
    const QString variable = "tell application \"Brave Browser\"\n"
                             "set location to \"here\"\nreturn location\nend tell";
    QCOMPARE(answer(runner, listing), "NOT_RUNNING");
    QVERIFY(answer(runner, variable).startsWith("error "));
    InMemoryBrowser::Window window;
    window.id = 5;
    window.tabs = {{9, {}, "Docs", QStringLiteral("https://docs.example/")}};
    world->add(std::make_shared<InMemoryBrowser>(
        "Brave Browser", InMemoryBrowser::Dictionary::chromium, QList{window}));
    QCOMPARE(answer(runner, variable), "here");
    QCOMPARE(answer(runner, listing), "1||1||Docs||https://docs.example/||5||9\n");
    QCOMPARE(answer(runner, listing), "1||1||Docs||https://docs.example/||5||9\n");
}

void TestProviderScripts::chromiumActivation_data() {
    QTest::addColumn<qint64>("windowId");
    QTest::addColumn<int>("tabIndex");
    QTest::addColumn<int>("windowIndex");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qint64>("frontWindow");
    QTest::addColumn<int>("activeTab");
    QTest::newRow("by window id, minimised window restored")
        << qint64(103) << 3 << 3 << "OK" << qint64(103) << 3;
    QTest::newRow("window id gone: by window index")
        << qint64(999) << 2 << 3 << "OK" << qint64(103) << 2;
    QTest::newRow("both gone") << qint64(999) << 1 << 9
                               << "ERROR: Google Chrome got an error: Can’t get window id 999."
                               << qint64(101) << 1;
}

void TestProviderScripts::chromiumActivation() {
    QFETCH(qint64, windowId);
    QFETCH(int, tabIndex);
    QFETCH(int, windowIndex);
    QFETCH(QString, expected);
    QFETCH(qint64, frontWindow);
    QFETCH(int, activeTab);
    auto world = browsers();
    OsaScriptRunner runner(world);
    QCOMPARE(answer(runner, chromium().activationSource(tabAt(windowId, tabIndex, windowIndex))),
             expected);
    const auto chrome = world->browser("Google Chrome");
    const auto windows = chrome->windows();
    QCOMPARE(windows.front().id, frontWindow);
    QCOMPARE(windows.front().activeTabIndex, activeTab);
    QCOMPARE(windows.front().miniaturized, false);
    const bool activated = expected == u"OK";
    QCOMPARE(chrome->isFrontmost(), activated);
    // one application is frontmost at a time
    QCOMPARE(world->browser("Safari")->isFrontmost(), !activated);
}

void TestProviderScripts::nativeClose_data() {
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("tabId");
    QTest::addColumn<bool>("breakSecondWindow");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("closedTitle");
    QTest::newRow("chromium id") << "Google Chrome"
                                 << "11" << false << "OK_NATIVE"
                                 << "Second";
    QTest::newRow("chromium id beyond the script's integers")
        << "Google Chrome"
        << "1234567890" << false << "OK_NATIVE"
        << "Big id";
    QTest::newRow("chromium id nowhere") << "Google Chrome"
                                         << "99" << false << "NOT_FOUND"
                                         << "";
    QTest::newRow("arc id in a space that is not active") << "Arc"
                                                          << "T3" << false << "OK_NATIVE"
                                                          << "News";
    QTest::newRow("arc id in two windows: the first window's tab") << "Arc"
                                                                   << "T1" << false << "OK_NATIVE"
                                                                   << "Board";
    QTest::newRow("unreadable window on the way")
        << "Google Chrome"
        << "11" << true
        << "ERROR: Google Chrome got an error: Can’t get every tab of window 2 whose id = 11."
        << "";
}

namespace {
QStringList titlesOf(const InMemoryBrowser& browser) {
    QStringList titles;
    for (const auto& window : browser.windows()) {
        for (const auto& tab : window.tabs)
            titles << tab.title;
        for (const auto& space : window.spaces) {
            for (const auto& tab : space.tabs)
                titles << tab.title;
        }
    }
    return titles;
}
} // namespace

void TestProviderScripts::nativeClose() {
    QFETCH(QString, browser);
    QFETCH(QString, tabId);
    QFETCH(bool, breakSecondWindow);
    QFETCH(QString, expected);
    QFETCH(QString, closedTitle);
    auto world = browsers();
    const auto target = world->browser(browser);
    if (!breakSecondWindow)
        target->update([](auto& windows) {
            for (auto& window : windows)
                window.readError = false;
        });
    QStringList titles = titlesOf(*target);
    OsaScriptRunner runner(world);
    const std::optional<QString> source = browser == u"Arc"
                                              ? arc().closeSource(withNativeId(tabId))
                                              : chromium().closeSource(withNativeId(tabId));
    QCOMPARE(answer(runner, *source), expected);
    if (!closedTitle.isEmpty())
        titles.removeOne(closedTitle);
    QCOMPARE(titlesOf(*target), titles);
}

void TestProviderScripts::verifiedCloseOfGoneWindowAndAbsentBrowser() {
    auto world = browsers();
    OsaScriptRunner runner(world);
    BrowserTab listed = tabAt(999, 1, 1);
    listed.url = "https://docs.example.org/a";
    const QString gone = *safari().closeSource(listed);
    QCOMPARE(answer(runner, gone), "ERROR: Safari got an error: Can’t get window id 999.");
    world->browser("Safari")->setRunning(false);
    QCOMPARE(answer(runner, gone), "NOT_RUNNING");
}

void TestProviderScripts::webkitListing() {
    OsaScriptRunner runner(browsers());
    // 202 is invisible and not minimised: skipped; 203 is minimised: listed; 204 cannot be read
    QCOMPARE(answer(runner, safari().listingSource()),
             "1||1||Docs||https://docs.example.org/a||201\n"
             "1||2||A \\|\\| B||https://ab.example/||201\n"
             "3||1||Min 1||https://min.example/1||203\n"
             "3||2||Min 2||https://min.example/2||203\n");
}

void TestProviderScripts::arcListing() {
    OsaScriptRunner runner(browsers());
    QCOMPARE(answer(runner, arc().listingSource()),
             "W1||1||S1||1||Work||1||T1||Board||https://board.example/||unpinned||Work\n"
             "W1||1||S1||1||Work||2||T2||Mail||https://mail.example/||pinned||Work\n"
             "W1||1||S2||2||Personal||1||T3||News||https://news.example/||unpinned||Work\n"
             "W2||2||S3||1||Home||1||T4||Recipes||https://food.example/||unpinned||Home\n"
             "W2||2||S3||1||Home||2||T1||Board again||https://board.example/||unpinned||Home\n");
}

void TestProviderScripts::arcTargetedActivation_data() {
    QTest::addColumn<QString>("windowId");
    QTest::addColumn<int>("spaceIndex");
    QTest::addColumn<int>("tabIndex");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("frontWindow");
    QTest::addColumn<int>("activeSpace");
    QTest::addColumn<int>("pauses");
    QTest::newRow("minimised window, its space and tab") << "W2" << 1 << 2 << "OK"
                                                         << "W2" << 1 << 1;
    QTest::newRow("other space of the front window") << "W1" << 2 << 1 << "OK"
                                                     << "W1" << 2 << 1;
    QTest::newRow("no space position: tab of the window") << "W1" << 0 << 3 << "OK_FALLBACK"
                                                          << "W1" << 2 << 0;
    QTest::newRow("window id gone")
        << "W9" << 1 << 1
        << "ERROR:WINDOW_NOT_FOUND:Arc got an error: Can’t get window 1 whose id = \"W9\". "
           "Invalid index."
        << "W1" << 1 << 0;
    QTest::newRow("tab position gone")
        << "W1" << 1 << 7
        << "ERROR:SELECT_FAILED:Arc got an error: Can’t get tab 7 of space 1 of window id "
           "\"W1\". Invalid index. | Arc got an error: Can’t get tab 7 of window id \"W1\". "
           "Invalid index."
        << "W1" << 1 << 1;
}

void TestProviderScripts::arcTargetedActivation() {
    QFETCH(QString, windowId);
    QFETCH(int, spaceIndex);
    QFETCH(int, tabIndex);
    QFETCH(QString, expected);
    QFETCH(QString, frontWindow);
    QFETCH(int, activeSpace);
    QFETCH(int, pauses);
    auto world = browsers();
    QList<double> sleeps;
    OsaScriptRunner runner(world, [&](double seconds) { sleeps << seconds; });
    // the record as listed: "<window id>||||<space id>||||<space position>", or the window id
    // alone when it names no space
    const QString place =
        spaceIndex > 0 ? QStringLiteral("%1||||S||||%2").arg(windowId).arg(spaceIndex) : windowId;
    QCOMPARE(answer(runner, *arc().targetedActivationSource(arcTab(place, tabIndex))), expected);
    const auto windows = world->browser("Arc")->windows();
    QCOMPARE(windows.front().textId, frontWindow);
    QCOMPARE(windows.front().miniaturized, false);
    QCOMPARE(windows.front().activeSpaceIndex, activeSpace);
    QCOMPARE(sleeps, QList<double>(pauses, 0.15));
    if (expected.startsWith(u"OK")) {
        const auto& space = windows.front().spaces[activeSpace - 1];
        const int expectedTab = expected == u"OK" ? tabIndex : 1; // tab 3 of W1 is S2's first
        QCOMPARE(space.activeTabIndex, expectedTab);
    }
}

void TestProviderScripts::arcIndexActivation() {
    auto world = browsers();
    OsaScriptRunner runner(world);
    QCOMPARE(answer(runner, arc().indexActivationSource(arcTab(QString(), 2, 2))), "OK");
    const auto arcBrowser = world->browser("Arc");
    const auto windows = arcBrowser->windows();
    QCOMPARE(windows[0].textId, "W2");
    QCOMPARE(windows[0].miniaturized, false);
    QVERIFY(arcBrowser->isFrontmost());
    // raising W2 makes it window 1; the tab is still selected in W2, which was window 2 when
    // the record was listed, and W1 keeps its selection
    QCOMPARE(windows[0].spaces[0].activeTabIndex, 2);
    QCOMPARE(windows[1].textId, "W1");
    QCOMPARE(windows[1].spaces[0].activeTabIndex, 1);

    QCOMPARE(answer(runner, arc().indexActivationSource(arcTab(QString(), 1, 5))),
             "ERROR: Arc got an error: Can’t get window 5. Invalid index.");
}

void TestProviderScripts::throughTheExecutor() {
    auto world = browsers();
    AppleScriptExecutor executor(std::make_shared<OsaScriptRunner>(world));
    const ScriptResult listing = QCoro::waitFor(execute(executor, safari().listingSource(), 5.0));
    QVERIFY(listing.isOk());
    QVERIFY(listing.text().startsWith("1||1||Docs||"));

    QTest::ignoreMessage(QtCriticalMsg, "Google Chrome: AppleScript failed: <private>");
    const ScriptResult syntax = QCoro::waitFor(execute(executor, "return (1", 5.0));
    QVERIFY(!syntax.isOk());
    QCOMPARE(syntax.error().code(), -1);
    QCOMPARE(syntax.error().description(), "Expected “)” but found end of script.");

    const ScriptResult empty =
        QCoro::waitFor(execute(executor, "set x to 1\nif x = 2 then x", 5.0));
    QVERIFY(empty.isOk());
    QCOMPARE(empty.text(), QString());
}

void TestProviderScripts::slowBrowserRunsIntoTheTimeLimit() {
    auto gate = std::make_shared<GatedRunner>(std::make_shared<OsaScriptRunner>(browsers()));
    AppleScriptExecutor executor(gate);
    QTest::ignoreMessage(QtCriticalMsg, "Google Chrome: AppleScript timed out after 0.050000s");
    auto slow = execute(executor, "tell application \"Google Chrome\" to count windows", 0.05);
    // the script has started (it waits at the gate) before the deadline can fire
    QVERIFY(gate->waitUntilHeld());
    const ScriptResult result = QCoro::waitFor(std::move(slow));
    QVERIFY(!result.isOk());
    QCOMPARE(result.error().kind(), ScriptError::Kind::timedOut);

    QTest::ignoreMessage(QtCriticalMsg,
                         "Google Chrome: AppleScript answered after the caller timed out");
    gate->open();
    const ScriptResult next = QCoro::waitFor(
        execute(executor, "tell application \"Google Chrome\" to count windows", std::nullopt));
    QCOMPARE(next.text(), "3");
}

QTEST_GUILESS_MAIN(TestProviderScripts)
#include "tst_provider_scripts.moc"
