// The Chromium provider against real headless Chromium: provider -> executor -> interpreter ->
// DevTools. Orvane's side sees only the browsers this test started (each on a session bus, as on
// a desktop), whatever else runs on the machine. Chromium must be installed (the Makefile
// installs it); a missing one fails the test.
#include "../support/TabTitles.h"
#include "ChromiumProcess.h"
#include "DevToolsHarness.h"
#include "FakeDevToolsEndpoint.h"
#include "ProcessView.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/LinuxWorkspace.h"
#include "Orvane/platform/devtools/DevToolsBrowser.h"
#include "Orvane/platform/devtools/LinuxScriptRunner.h"
#include "Orvane/providers/ChromiumBrowserProvider.h"
#include "Orvane/scripting/AppleScriptExecutor.h"
#include "Orvane/support/Print.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QtTest>
#include <qcoro/qcorotask.h>

namespace {
const BrowserDefinition& chromiumRow() {
    return BrowserDefinition::supportedBrowsers().at(3);
}

// Orvane's side: the real script runner over a process table of this test's browsers.
struct Orvane {
    Orvane()
        : runner(std::make_shared<LinuxScriptRunner>(
              QList<LinuxScriptRunner::Browser>{{"org.chromium.Chromium", "Chromium"}},
              ProcessView::ofThisTest().root()))
        , executor(runner)
        , provider(chromiumRow(), environment()) {}

    ProviderEnvironment environment() {
        ProviderEnvironment environment;
        environment.executor = &executor;
        environment.workspace = &workspace;
        return environment;
    }

    QList<BrowserTab> list() { return QCoro::waitFor(provider.fetchTabs()); }

    std::shared_ptr<LinuxScriptRunner> runner;
    AppleScriptExecutor executor;
    LinuxWorkspace workspace{LinuxWorkspace::defaultDataDirs(), ProcessView::ofThisTest().root()};
    ChromiumBrowserProvider provider;
};

// What the permission screens will ask: may scripts reach the browser?
DevToolsBrowser::Access access(Orvane& orvane) {
    DevToolsBrowser::Access result = DevToolsBrowser::Access::notRunning;
    QCoro::waitFor(orvane.executor.runOnExecutionThread([&] {
        orvane.runner->refresh();
        result = orvane.runner->browser("Chromium")->access();
    }));
    return result;
}

// Every tab keeps the browser's own id: none is taken for a window id, and no two are alike.
void verifyNativeIds(const QList<BrowserTab>& tabs) {
    QSet<QString> nativeIds;
    QSet<qint64> windowIds;
    for (const BrowserTab& tab : tabs) {
        QVERIFY2(tab.nativeTabId, qPrintable(tab.title));
        nativeIds.insert(*tab.nativeTabId);
        windowIds.insert(tab.windowId);
    }
    QCOMPARE(nativeIds.size(), tabs.size());
    for (const qint64 windowId : windowIds)
        QVERIFY(!nativeIds.contains(QString::number(windowId)));
}

// An extension that moves tabs between windows, which the DevTools protocol cannot do.
class TabMover {
public:
    TabMover() {
        write("manifest.json", R"({"manifest_version": 3, "name": "mover", "version": "1",
            "permissions": ["tabs"], "background": {"service_worker": "mover.js"}})");
        write("mover.js", R"(self.moveTab = async (title, besideTitle) => {
            const tabs = await chrome.tabs.query({});
            const tab = tabs.find(t => t.title === title);
            const beside = tabs.find(t => t.title === besideTitle);
            await chrome.tabs.move(tab.id, {windowId: beside.windowId, index: -1});
            return "moved";
        };)");
    }
    QString argument() const { return "--load-extension=" + dir_.path(); }

    // Moves the tab with this title to the end of the window showing `besideTitle`.
    bool move(ChromiumProcess& browser, const QString& title, const QString& besideTitle) {
        QString worker;
        QDeadlineTimer deadline(10000);
        while (worker.isEmpty() && !deadline.hasExpired()) {
            const auto targets = browser.devTools().call("Target.getTargets", {}, 10000);
            for (const QJsonValue& target : targets.result->value("targetInfos").toArray()) {
                if (target["type"].toString() == "service_worker")
                    worker = target["targetId"].toString();
            }
            QThread::msleep(50);
        }
        const auto attached = browser.devTools().call(
            "Target.attachToTarget", {{"targetId", worker}, {"flatten", true}}, 10000);
        if (!attached.result)
            return false;
        const QString call =
            "moveTab(..." +
            QString::fromUtf8(
                QJsonDocument(QJsonArray{title, besideTitle}).toJson(QJsonDocument::Compact)) +
            ")";
        const auto moved = browser.devTools().call(
            "Runtime.evaluate", {{"expression", call}, {"awaitPromise", true}}, 10000,
            attached.result->value("sessionId").toString());
        return moved.result && moved.result->value("result")["value"].toString() == "moved";
    }

private:
    void write(const QString& name, const QByteArray& text) {
        QFile file(dir_.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
    QTemporaryDir dir_;
};

bool isActive(ChromiumProcess& browser, const QString& title) {
    for (const QJsonValue& target : browser.tabTargets()) {
        if (target["title"].toString() == title)
            return target["embedderData"]["tabActive"].toBool();
    }
    return false;
}
} // namespace

class TestChromiumEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listing();
    void activation();
    void nativeClose();
    void verifiedCloseAfterNavigation();
    void twoProfilesBothListed();
    void tabMovedToAnotherWindow();
    void hungInstanceBesideRealOne_data();
    void hungInstanceBesideRealOne();
    void staleEndpointFile_data();
    void staleEndpointFile();
    void killedBrowserListsNothing();
    void osaToolCountsRealWindows();
    void browserWithoutEndpointIsDenied();

private:
    std::unique_ptr<ChromiumProcess> browser_;
    QString alpha_, beta_, gamma_;

private slots:
    void forgedTitleAndURLListedExactly();
};

namespace {
// A page whose own title and URL carry the listing's separators and escapes: "|" and "\" at
// the ends, "||" in the middle, and the bank's URL after a "||" in its fragment.
QString forgingPage(const QString& bankURL) {
    return "data:text/html,<title>|Forge || page\\</title>#\\||" + bankURL + "|";
}

std::optional<QJsonValue> tabTargetTitled(ChromiumProcess& browser, const QString& prefix) {
    for (const QJsonValue& target : browser.tabTargets()) {
        if (target["title"].toString().startsWith(prefix))
            return target;
    }
    return std::nullopt;
}
} // namespace

// Runs on a browser of its own: the shared one is gone by now.
void TestChromiumEndToEnd::forgedTitleAndURLListedExactly() {
    ChromiumProcess browser;
    QVERIFY2(browser.start(), qPrintable(browser.error()));
    const QString bankURL = pageWithTitle("Bank");
    QVERIFY(!browser.openTab(bankURL).isEmpty());
    QVERIFY(!browser.openTab(forgingPage(bankURL)).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(tabTargetTitled(browser, "|Forge") && tabTargetTitled(browser, "Bank"),
                             10000);
    const QJsonValue target = *tabTargetTitled(browser, "|Forge");
    QVERIFY2(target["url"].toString().contains("||"), qPrintable(target["url"].toString()));

    Orvane orvane;
    const QList<BrowserTab> before = orvane.list();
    std::optional<BrowserTab> forging;
    for (const BrowserTab& tab : before) {
        if (tab.title.startsWith("|Forge"))
            forging = tab;
    }
    QVERIFY(forging);
    QCOMPARE(forging->title, target["title"].toString());
    QCOMPARE(forging->url, target["url"].toString());
    QVERIFY(findTab(before, "Bank"));

    // by position and URL: the path a forged URL would lead to the bank's tab
    forging->nativeTabId.reset();
    QCOMPARE(QCoro::waitFor(orvane.provider.close(*forging)),
             TabCloseResult::closed(TabCloseVerification::urlMatch));
    const QList<BrowserTab> after = orvane.list();
    QCOMPARE(after.size(), before.size() - 1);
    QVERIFY(findTab(after, "Bank"));
    QVERIFY(!tabTargetTitled(browser, "|Forge"));
}

void TestChromiumEndToEnd::initTestCase() {
    QLoggingCategory::setFilterRules("com.orvane.AppleScript.critical=false");
    QVERIFY2(QFile::exists("/usr/bin/chromium"), "Chromium is not installed");
    browser_ = std::make_unique<ChromiumProcess>();
    QVERIFY2(browser_->start(), qPrintable(browser_->error()));
    alpha_ = browser_->openTab(pageWithTitle("Alpha"));
    beta_ = browser_->openTab(pageWithTitle("Beta"));
    gamma_ = browser_->openTab(pageWithTitle("Gamma"), /*newWindow*/ true);
    QVERIFY(!alpha_.isEmpty() && !beta_.isEmpty() && !gamma_.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QStringList seen;
            for (const QJsonValue& t : browser_->tabTargets())
                seen << t["title"].toString();
            return seen.contains("Alpha") && seen.contains("Beta") && seen.contains("Gamma");
        }(),
        10000);
}

void TestChromiumEndToEnd::listing() {
    Orvane orvane;
    const QList<BrowserTab> tabs = orvane.list();
    QCOMPARE(titles(tabs).size(), 4);
    const auto alpha = findTab(tabs, "Alpha");
    const auto beta = findTab(tabs, "Beta");
    const auto gamma = findTab(tabs, "Gamma");
    QVERIFY(alpha && beta && gamma);
    QVERIFY(alpha->url.startsWith("data:text/html,"));
    QCOMPARE(alpha->windowId, beta->windowId);
    QVERIFY(gamma->windowId != alpha->windowId);
    QCOMPARE(alpha->tabIndex + 1, beta->tabIndex); // tab-strip order within the window
    QCOMPARE(gamma->tabIndex, 1);
    verifyNativeIds(tabs);
    // the same tabs listed again keep their records
    QCOMPARE(orvane.list(), tabs);
    QCOMPARE(access(orvane), DevToolsBrowser::Access::granted);
    QCOMPARE(findTab(orvane.list(), "Alpha")->nativeTabId, alpha->nativeTabId);
}

void TestChromiumEndToEnd::activation() {
    Orvane orvane;
    const auto alpha = findTab(orvane.list(), "Alpha");
    QVERIFY(alpha);
    QVERIFY(!isActive(*browser_, "Alpha"));
    QCoro::waitFor(orvane.provider.activate(*alpha));
    QTRY_VERIFY_WITH_TIMEOUT(isActive(*browser_, "Alpha"), 10000);
}

void TestChromiumEndToEnd::nativeClose() {
    const QString doomed = browser_->openTab(pageWithTitle("Doomed"));
    Orvane orvane;
    QTRY_VERIFY_WITH_TIMEOUT(findTab(orvane.list(), "Doomed").has_value(), 10000);
    const QList<BrowserTab> before = orvane.list();
    const TabCloseResult result = QCoro::waitFor(orvane.provider.close(*findTab(before, "Doomed")));
    QCOMPARE(result.kind(), TabCloseResult::Kind::closed);
    QCOMPARE(*result.verification(), TabCloseVerification::nativeId);
    const QList<BrowserTab> after = orvane.list();
    QVERIFY(!findTab(after, "Doomed"));
    QCOMPARE(after.size(), before.size() - 1); // exactly that tab
}

void TestChromiumEndToEnd::verifiedCloseAfterNavigation() {
    const QString moving = browser_->openTab(pageWithTitle("Before"));
    Orvane orvane;
    QTRY_VERIFY_WITH_TIMEOUT(findTab(orvane.list(), "Before").has_value(), 10000);
    BrowserTab listed = *findTab(orvane.list(), "Before");
    listed.nativeTabId.reset(); // close by position and URL
    QVERIFY(browser_->navigate(moving, pageWithTitle("After"), "After"));
    const qsizetype count = orvane.list().size();
    QCOMPARE(QCoro::waitFor(orvane.provider.close(listed)), TabCloseResult::tabMoved());
    QCOMPARE(orvane.list().size(), count); // nothing closed
}

void TestChromiumEndToEnd::twoProfilesBothListed() {
    ChromiumProcess second;
    QVERIFY2(second.start(), qPrintable(second.error()));
    second.openTab(pageWithTitle("Second profile"));
    Orvane orvane;
    QTRY_VERIFY_WITH_TIMEOUT(findTab(orvane.list(), "Second profile").has_value(), 10000);
    const QList<BrowserTab> tabs = orvane.list();
    QVERIFY(findTab(tabs, "Alpha"));
    QVERIFY(findTab(tabs, "Second profile"));
    verifyNativeIds(tabs);
    QSet<QString> ids;
    for (const BrowserTab& tab : tabs)
        ids.insert(tab.id);
    QCOMPARE(ids.size(), tabs.size());
    QVERIFY(findTab(tabs, "Second profile")->windowId != findTab(tabs, "Alpha")->windowId);
    QVERIFY(findTab(tabs, "Second profile")->windowId != findTab(tabs, "Gamma")->windowId);
}

void TestChromiumEndToEnd::tabMovedToAnotherWindow() {
    TabMover mover;
    ChromiumProcess browser(true, {mover.argument()});
    QVERIFY2(browser.start(), qPrintable(browser.error()));
    browser.openTab(pageWithTitle("Moving"));
    browser.openTab(pageWithTitle("Staying"));
    browser.openTab(pageWithTitle("Destination"), /*newWindow*/ true);
    Orvane orvane;
    QTRY_VERIFY_WITH_TIMEOUT(findTab(orvane.list(), "Destination").has_value() &&
                                 findTab(orvane.list(), "Moving").has_value() &&
                                 findTab(orvane.list(), "Staying").has_value(),
                             10000);
    // Which window a new tab joins is the browser's choice; put the two together ourselves.
    QVERIFY(mover.move(browser, "Staying", "Moving"));
    const QList<BrowserTab> before = orvane.list();
    QCOMPARE(findTab(before, "Moving")->windowId, findTab(before, "Staying")->windowId);

    QVERIFY(mover.move(browser, "Moving", "Destination"));
    const QList<BrowserTab> after = orvane.list();
    const auto moved = findTab(after, "Moving");
    QCOMPARE(moved->windowId, findTab(after, "Destination")->windowId);
    QCOMPARE(moved->tabIndex, findTab(after, "Destination")->tabIndex + 1);
    QCOMPARE(moved->nativeTabId, findTab(before, "Moving")->nativeTabId);
    QVERIFY(!isActive(browser, "Moving"));
    QCoro::waitFor(orvane.provider.activate(*moved));
    QTRY_VERIFY_WITH_TIMEOUT(isActive(browser, "Moving"), 10000);
}

void TestChromiumEndToEnd::hungInstanceBesideRealOne_data() {
    QTest::addColumn<qint64>("hungPidOffset");
    QTest::newRow("hung one read first") << qint64(-1);
    QTest::newRow("hung one read second") << qint64(1);
}

// A profile that stops answering, beside the real browser: the real one's tabs are listed.
void TestChromiumEndToEnd::hungInstanceBesideRealOne() {
    QFETCH(qint64, hungPidOffset);
    FakeDevToolsEndpoint hung;
    hung.addTab(1, "T1", "Hung");
    hung.answerOnly({});
    InstancesHarness orvane(/*callTimeoutMs*/ 1000);
    const qint64 hungPid = browser_->pid() + hungPidOffset;
    orvane.setInstances(
        {instanceAt(browser_->pid(), browser_->devToolsUrl()), instanceAt(hungPid, hung.url())});
    PrintCapture printed;
    const QList<BrowserTab> tabs = orvane.list();
    QVERIFY(findTab(tabs, "Alpha") && findTab(tabs, "Beta") && findTab(tabs, "Gamma"));
    QVERIFY(!findTab(tabs, "Hung"));
    QCOMPARE(printed.lines().size(), 1);
    QVERIFY2(printed.lines()[0].startsWith(
                 QString("Error loading tabs for Chromium: Chromium (process %1)").arg(hungPid)),
             qPrintable(printed.lines()[0]));
}

void TestChromiumEndToEnd::staleEndpointFile_data() {
    QTest::addColumn<bool>("portOfOtherBrowser");
    QTest::newRow("port of the other browser") << true;
    QTest::newRow("port of a server of ours") << false;
}

// A browser started without remote debugging, whose profile keeps a DevToolsActivePort naming a
// port that another process of ours holds now: nothing is listed from it, and the line says why.
void TestChromiumEndToEnd::staleEndpointFile() {
    QFETCH(bool, portOfOtherBrowser);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const QUrl taken =
        portOfOtherBrowser
            ? browser_->devToolsUrl()
            : QUrl(QString("ws://127.0.0.1:%1/devtools/browser/x").arg(server.serverPort()));
    ChromiumProcess plain(/*remoteDebugging*/ false);
    QFile stale(plain.profileDir() + "/DevToolsActivePort");
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(taken.port()) + "\n" + taken.path().toUtf8() + "\n");
    stale.close();
    QVERIFY2(plain.start(), qPrintable(plain.error()));
    Orvane orvane;
    const auto listing = [&] {
        PrintCapture printed;
        const QList<BrowserTab> tabs = orvane.list();
        return std::pair{tabs, printed.lines()};
    };
    // until the new browser is in the process table
    QTRY_VERIFY_WITH_TIMEOUT(!listing().second.isEmpty(), 10000);
    const auto [tabs, lines] = listing();
    QCOMPARE(tabs.size(), browser_->tabTargets().size()); // only the other browser's, each once
    QCOMPARE(lines.size(), 1);
    const QString expected =
        QString("Error loading tabs for Chromium: Chromium (process %1) cannot be reached over "
                "DevTools: port %2 named in its DevToolsActivePort file belongs to another "
                "process (the file is left from an earlier run)")
            .arg(plain.pid())
            .arg(taken.port());
    QCOMPARE(lines[0], expected);
}

void TestChromiumEndToEnd::killedBrowserListsNothing() {
    ChromiumProcess doomed;
    QVERIFY2(doomed.start(), qPrintable(doomed.error()));
    doomed.openTab(pageWithTitle("Short-lived"));
    Orvane orvane;
    QTRY_VERIFY_WITH_TIMEOUT(findTab(orvane.list(), "Short-lived").has_value(), 10000);
    const QString staleFile = doomed.profileDir() + "/DevToolsActivePort";
    doomed.kill();
    QVERIFY(QFile::exists(staleFile)); // left behind, and must not count
    PrintCapture printed;
    const QList<BrowserTab> tabs = orvane.list();
    QVERIFY(!findTab(tabs, "Short-lived"));
    QVERIFY(findTab(tabs, "Alpha")); // the other browser is unaffected
    // and nothing is reported missing
    QVERIFY2(printed.lines().isEmpty(), qPrintable(printed.lines().join('\n')));
}

// The tool reads the machine's own process table, where a user's Chromium may run too: it
// counts the windows showing this test's page (a window of its own, holding it alone).
void TestChromiumEndToEnd::osaToolCountsRealWindows() {
    QVERIFY(!browser_->openTab(pageWithTitle("Counted window"), /*newWindow*/ true).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(tabTargetTitled(*browser_, "Counted window"), 10000);
    QProcess osa;
    osa.start(ORVANE_OSA_PATH, {"-e", "tell application \"Chromium\" to count of (windows "
                                      "whose name is \"Counted window\")"});
    QVERIFY(osa.waitForFinished(30000));
    QCOMPARE(osa.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(osa.readAllStandardOutput()), QString("1\n"));
}

void TestChromiumEndToEnd::browserWithoutEndpointIsDenied() {
    // kill the main browser: from now on only a Chromium without remote debugging runs, whose
    // profile holds a stale DevToolsActivePort of a dead browser
    browser_->kill();
    ChromiumProcess plain(/*remoteDebugging*/ false);
    QFile stale(plain.profileDir() + "/DevToolsActivePort");
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("1\n/devtools/browser/00000000-0000-0000-0000-000000000000\n");
    stale.close();
    QVERIFY2(plain.start(), qPrintable(plain.error()));
    Orvane orvane;
    QTRY_VERIFY_WITH_TIMEOUT(orvane.workspace.isApplicationRunning("org.chromium.Chromium"), 10000);
    PrintCapture printed;
    QVERIFY(orvane.list().isEmpty());
    QCOMPARE(printed.lines().size(), 1);
    QVERIFY2(printed.lines()[0].startsWith("Error loading tabs for Chromium: "),
             qPrintable(printed.lines()[0]));
    QVERIFY2(printed.lines()[0].contains("nothing listens on port 1 "),
             qPrintable(printed.lines()[0]));
    QCOMPARE(access(orvane), DevToolsBrowser::Access::denied);
    plain.kill();
    QCOMPARE(access(orvane), DevToolsBrowser::Access::notRunning);
}

QTEST_GUILESS_MAIN(TestChromiumEndToEnd)
#include "tst_chromium_e2e.moc"
