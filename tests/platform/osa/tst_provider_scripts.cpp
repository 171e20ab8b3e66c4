// The providers' scripts, run unchanged in the interpreter against in-memory browsers:
// their answers and what they leave behind in the browsers.
#include "ProviderScripts.h"

#include "Orvane/platform/apps/ApplicationRegistry.h"
#include "Orvane/platform/osa/OsaScriptRunner.h"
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

// The runner's answer as the provider sees it; errors as "error <number>: <message>".
QString answer(OsaScriptRunner& runner, const QString& source) {
    const ScriptRunOutcome outcome = runner.run(source);
    if (outcome.status != ScriptRunOutcome::Status::completed)
        return QStringLiteral("error %1: %2").arg(outcome.errorNumber).arg(*outcome.errorMessage);
    return outcome.text.value_or(QStringLiteral("<no result>"));
}

QStringList urlsOf(const InMemoryBrowser::Window& window) {
    QStringList urls;
    for (const auto& tab : window.tabs)
        urls << tab.url.value_or(QStringLiteral("<missing>"));
    return urls;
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
    void chromiumListing();
    void listingOfAbsentBrowser_data();
    void listingOfAbsentBrowser();
    void chromiumActivation_data();
    void chromiumActivation();
    void nativeClose_data();
    void nativeClose();
    void verifiedClose_data();
    void verifiedClose();
    void verifiedCloseOfGoneWindowAndAbsentBrowser();
    void webkitListing();
    void webkitActivationRestoresMinimisedWindow();
    void arcListing();
    void arcTargetedActivation_data();
    void arcTargetedActivation();
    void arcIndexActivation();
    void throughTheExecutor();
    void slowBrowserRunsIntoTheTimeLimit();
};

void TestProviderScripts::chromiumListing() {
    OsaScriptRunner runner(browsers());
    // the unreadable window is left out by its own try; the "||" title stays whole in its field
    QCOMPARE(answer(runner, ProviderScripts::chromiumListing("Google Chrome")),
             "1||1||Inbox||https://mail.example.com/||101||7\n"
             "1||2||Plan || Notes||https://notes.example/||101||8\n"
             "3||1||Big id||https://big.example/||103||1234567890\n"
             "3||2||Second||https://second.example/||103||11\n"
             "3||3||Third||https://third.example/||103||12\n");
}

void TestProviderScripts::listingOfAbsentBrowser_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("chromium, not running") << ProviderScripts::chromiumListing("Google Chrome");
    QTest::newRow("chromium, not registered") << ProviderScripts::chromiumListing("Brave Browser");
    QTest::newRow("webkit, not running") << ProviderScripts::webkitListing("Safari");
    QTest::newRow("native close, not registered") << ProviderScripts::nativeClose("Vivaldi", "7");
}

void TestProviderScripts::listingOfAbsentBrowser() {
    QFETCH(QString, source);
    auto world = browsers();
    world->browser("Google Chrome")->setRunning(false);
    world->browser("Safari")->setRunning(false);
    QCOMPARE(world->isRunning("Google Chrome"), false);
    OsaScriptRunner runner(world);
    QCOMPARE(answer(runner, source), "NOT_RUNNING");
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
    QCOMPARE(answer(runner, ProviderScripts::chromiumActivation("Google Chrome", windowId, tabIndex,
                                                                windowIndex)),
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
    QTest::addColumn<QString>("idLiteral");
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
    QTest::newRow("text id never matches an integer id") << "Google Chrome"
                                                         << "\"11\"" << false << "NOT_FOUND"
                                                         << "";
    QTest::newRow("arc id in a space that is not active") << "Arc"
                                                          << "\"T3\"" << false << "OK_NATIVE"
                                                          << "News";
    QTest::newRow("arc id in two windows: the first window's tab")
        << "Arc"
        << "\"T1\"" << false << "OK_NATIVE"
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
    QFETCH(QString, idLiteral);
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
    QCOMPARE(answer(runner, ProviderScripts::nativeClose(browser, idLiteral)), expected);
    if (!closedTitle.isEmpty())
        titles.removeOne(closedTitle);
    QCOMPARE(titlesOf(*target), titles);
}

void TestProviderScripts::verifiedClose_data() {
    QTest::addColumn<QStringList>(
        "urls"); // tabs of Safari's window 201; "<missing>": missing value
    QTest::addColumn<int>("tabIndex");
    QTest::addColumn<QString>("listedURL");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("remaining");
    const QString a = "https://a.example/", b = "https://b.example/", c = "https://c.example/";
    QTest::newRow("position still shows the page")
        << QStringList{a, b, c} << 2 << b << "OK" << QStringList{a, c};
    QTest::newRow("page moved within the window")
        << QStringList{a, c, b} << 2 << b << "OK_MOVED" << QStringList{a, c};
    QTest::newRow("position shows another page") << QStringList{a, "https://x/", c} << 2 << b
                                                 << "CHANGED" << QStringList{a, "https://x/", c};
    QTest::newRow("position gone, page nowhere")
        << QStringList{a} << 3 << b << "GONE" << QStringList{a};
    QTest::newRow("position gone, page elsewhere")
        << QStringList{b, a} << 3 << b << "OK_MOVED" << QStringList{a};
    QTest::newRow("page twice elsewhere")
        << QStringList{b, a, b} << 2 << b << "AMBIGUOUS" << QStringList{b, a, b};
    QTest::newRow("URL differs in letter case")
        << QStringList{a, "https://B.example/", c} << 2 << b << "CHANGED"
        << QStringList{a, "https://B.example/", c};
    const QString tricky = "https://q.example/?a=\"1\"\\2";
    QTest::newRow("quote and backslash compared exactly")
        << QStringList{a, tricky} << 2 << tricky << "OK" << QStringList{a};
    QTest::newRow("one backslash more is another page")
        << QStringList{a, tricky} << 2 << "https://q.example/?a=\"1\"\\\\2"
        << "CHANGED" << QStringList{a, tricky};
    QTest::newRow("blank page at the position")
        << QStringList{a, "about:blank", c} << 2 << "about:blank"
        << "OK" << QStringList{a, c};
    QTest::newRow("missing URL counts as blank") << QStringList{a, "<missing>"} << 2 << ""
                                                 << "OK" << QStringList{a};
    QTest::newRow("blank page moved") << QStringList{"about:blank", a} << 2 << "about:blank"
                                      << "OK_MOVED" << QStringList{a};
    QTest::newRow("two blank pages, position not blank")
        << QStringList{"favorites://start", a, ""} << 2 << "about:blank"
        << "AMBIGUOUS" << QStringList{"favorites://start", a, ""};
    QTest::newRow("no blank page, position exists") << QStringList{a, b} << 2 << "about:blank"
                                                    << "CHANGED" << QStringList{a, b};
    QTest::newRow("no blank page, position gone") << QStringList{a} << 2 << "missing value"
                                                  << "GONE" << QStringList{a};
}

void TestProviderScripts::verifiedClose() {
    QFETCH(QStringList, urls);
    QFETCH(int, tabIndex);
    QFETCH(QString, listedURL);
    QFETCH(QString, expected);
    QFETCH(QStringList, remaining);
    auto world = browsers();
    const auto safari = world->browser("Safari");
    safari->update([&](QList<InMemoryBrowser::Window>& windows) {
        windows[0].tabs.clear();
        for (const QString& url : urls) {
            InMemoryBrowser::Tab tab;
            tab.title = url;
            if (url != u"<missing>")
                tab.url = url;
            windows[0].tabs << tab;
        }
    });
    OsaScriptRunner runner(world);
    QCOMPARE(answer(runner, ProviderScripts::verifiedClose("Safari", 201, tabIndex, listedURL)),
             expected);
    QCOMPARE(urlsOf(safari->windows()[0]), remaining);
}

void TestProviderScripts::verifiedCloseOfGoneWindowAndAbsentBrowser() {
    auto world = browsers();
    OsaScriptRunner runner(world);
    const QString gone =
        ProviderScripts::verifiedClose("Safari", 999, 1, "https://docs.example.org/a");
    QCOMPARE(answer(runner, gone), "ERROR: Safari got an error: Can’t get window id 999.");
    world->browser("Safari")->setRunning(false);
    QCOMPARE(answer(runner, gone), "NOT_RUNNING");
}

void TestProviderScripts::webkitListing() {
    OsaScriptRunner runner(browsers());
    // 202 is invisible and not minimised: skipped; 203 is minimised: listed; 204 cannot be read
    QCOMPARE(answer(runner, ProviderScripts::webkitListing("Safari")),
             "1||1||Docs||https://docs.example.org/a||201\n"
             "1||2||A || B||https://ab.example/||201\n"
             "3||1||Min 1||https://min.example/1||203\n"
             "3||2||Min 2||https://min.example/2||203\n");
}

void TestProviderScripts::webkitActivationRestoresMinimisedWindow() {
    auto world = browsers();
    OsaScriptRunner runner(world);
    QCOMPARE(answer(runner, ProviderScripts::webkitActivation("Safari", 203, 2, 3)), "OK");
    const auto front = world->browser("Safari")->windows().front();
    QCOMPARE(front.id, 203);
    QCOMPARE(front.miniaturized, false);
    QCOMPARE(front.activeTabIndex, 2);
    QVERIFY(world->browser("Safari")->isFrontmost());
}

void TestProviderScripts::arcListing() {
    OsaScriptRunner runner(browsers());
    QCOMPARE(answer(runner, ProviderScripts::arcListing()),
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
    QCOMPARE(answer(runner, ProviderScripts::arcTargetedActivation(windowId, spaceIndex, tabIndex)),
             expected);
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
    QCOMPARE(answer(runner, ProviderScripts::arcIndexActivation(2, 2)), "OK");
    const auto arc = world->browser("Arc");
    const auto windows = arc->windows();
    QCOMPARE(windows[0].textId, "W2");
    QCOMPARE(windows[0].miniaturized, false);
    QVERIFY(arc->isFrontmost());
    // window numbers follow the order at each request: once raised, W2 is window 1, so the
    // closing `select tab 2 of window 2` lands in W1
    QCOMPARE(windows[0].spaces[0].activeTabIndex, 1);
    QCOMPARE(windows[1].textId, "W1");
    QCOMPARE(windows[1].spaces[0].activeTabIndex, 2);

    QCOMPARE(answer(runner, ProviderScripts::arcIndexActivation(5, 1)),
             "ERROR: Arc got an error: Can’t get window 5. Invalid index.");
}

void TestProviderScripts::throughTheExecutor() {
    auto world = browsers();
    AppleScriptExecutor executor(std::make_shared<OsaScriptRunner>(world));
    const ScriptResult listing =
        QCoro::waitFor(execute(executor, ProviderScripts::webkitListing("Safari"), 5.0));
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
    auto world = browsers();
    world->browser("Google Chrome")->setDelaySeconds(0.3);
    AppleScriptExecutor executor(std::make_shared<OsaScriptRunner>(world));
    QTest::ignoreMessage(QtCriticalMsg, "Google Chrome: AppleScript timed out after 0.050000s");
    QTest::ignoreMessage(QtCriticalMsg,
                         "Google Chrome: AppleScript answered after the caller timed out");
    const ScriptResult result = QCoro::waitFor(
        execute(executor, "tell application \"Google Chrome\" to count windows", 0.05));
    QVERIFY(!result.isOk());
    QCOMPARE(result.error().kind(), ScriptError::Kind::timedOut);
}

QTEST_GUILESS_MAIN(TestProviderScripts)
#include "tst_provider_scripts.moc"
