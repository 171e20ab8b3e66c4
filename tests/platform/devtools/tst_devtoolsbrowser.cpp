// The DevTools-backed browser against fake endpoints, through the real Chromium provider, its
// scripts and the interpreter: identity across instances, tabs that move, time limits.
#include "ConsentGate.h"
#include "DevToolsHarness.h"
#include "FakeDevToolsEndpoint.h"

#include "Orvane/support/ManualClock.h"
#include "Orvane/support/Print.h"

#include <QElapsedTimer>
#include <QtTest>
#include <qcoro/qcorotask.h>

namespace {
DevToolsInstance instanceAt(qint64 pid, const FakeDevToolsEndpoint& endpoint) {
    return instanceAt(pid, endpoint.url());
}

using Orvane = InstancesHarness;

BrowserTab tabTitled(const QList<BrowserTab>& tabs, const QString& title) {
    for (const BrowserTab& tab : tabs) {
        if (tab.title == title)
            return tab;
    }
    return {};
}
} // namespace

class TestDevToolsBrowser : public QObject {
    Q_OBJECT
private slots:
    void instancesWithEqualIds();
    void movedTab_data();
    void movedTab();
    void hungInstanceCostsOnlyItsTabs_data();
    void hungInstanceCostsOnlyItsTabs();
    void oneRequestSharesOneLimit();
    void closeConfirmedIsSuccess();
    void oversizedAnswerIsRefused();
    void consentAskedOnceAndNeverWaitedFor();
    void declinedIsNotAskedAgainUntilRequested();
    void unansweredQuestionIsGivenUpQuietly();
};

// Two profiles whose windows and targets carry the same ids.
void TestDevToolsBrowser::instancesWithEqualIds() {
    FakeDevToolsEndpoint first, second;
    for (auto [endpoint, name] : {std::pair{&first, "first"}, std::pair{&second, "second"}}) {
        endpoint->addTab(7, "T1", QString(name) + " 1");
        endpoint->addTab(7, "T2", QString(name) + " 2");
    }
    Orvane orvane;
    orvane.setInstances({instanceAt(101, first), instanceAt(202, second)});
    const QList<BrowserTab> tabs = orvane.list();
    QCOMPARE(tabs.size(), 4);
    QSet<QString> ids, nativeIds;
    QSet<qint64> windowIds;
    for (const BrowserTab& tab : tabs) {
        ids.insert(tab.id);
        QVERIFY2(tab.nativeTabId, qPrintable(tab.title)); // never dropped as a window id
        nativeIds.insert(*tab.nativeTabId);
        windowIds.insert(tab.windowId);
    }
    QCOMPARE(ids.size(), 4);
    QCOMPARE(nativeIds.size(), 4);
    QCOMPARE(windowIds.size(), 2);
    for (const qint64 windowId : windowIds)
        QVERIFY(!nativeIds.contains(QString::number(windowId)));

    QCoro::waitFor(orvane.provider.activate(tabTitled(tabs, "second 2")));
    QCOMPARE(second.activeTitle(7), "second 2");
    QCOMPARE(first.activeTitle(7), "first 1");
    QCOMPARE(first.receivedCount("Target.activateTarget"), 0);

    const TabCloseResult closed =
        QCoro::waitFor(orvane.provider.close(tabTitled(tabs, "second 1")));
    QCOMPARE(closed, TabCloseResult::closed(TabCloseVerification::nativeId));
    QCOMPARE(second.tabTitles(7), QStringList{"second 2"});
    QCOMPARE(first.tabTitles(7), (QStringList{"first 1", "first 2"}));
}

void TestDevToolsBrowser::movedTab_data() {
    QTest::addColumn<QStringList>("windowOne");
    QTest::addColumn<QStringList>("windowTwo");
    QTest::addColumn<QString>("moved");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("activate");
    const QStringList two{"b1", "b2"};
    QTest::newRow("dragged to the end")
        << QStringList{"a1", "a2", "a3"} << two << "a2" << -1 << true;
    QTest::newRow("middle tab to the end, inactive")
        << QStringList{"a1", "a2", "a3"} << two << "a2" << -1 << false;
    QTest::newRow("to the front, inactive") << QStringList{"a1", "a2"} << two << "a1" << 0 << false;
    QTest::newRow("window's only tab dragged in") << QStringList{"a1"} << two << "a1" << 1 << true;
    QTest::newRow("active tab dragged out")
        << QStringList{"a1", "a2"} << QStringList{"b1"} << "a1" << -1 << true;
}

// A tab moved to another window between two listings is listed there, and raising it raises it.
void TestDevToolsBrowser::movedTab() {
    QFETCH(QStringList, windowOne);
    QFETCH(QStringList, windowTwo);
    QFETCH(QString, moved);
    QFETCH(int, index);
    QFETCH(bool, activate);
    FakeDevToolsEndpoint endpoint;
    for (const QString& title : windowOne)
        endpoint.addTab(1, "T" + title, title);
    for (const QString& title : windowTwo)
        endpoint.addTab(2, "T" + title, title);
    Orvane orvane;
    orvane.setInstances({instanceAt(101, endpoint)});
    const qint64 windowTwoId = tabTitled(orvane.list(), "b1").windowId;

    endpoint.moveTab("T" + moved, 2, index, activate);
    const QList<BrowserTab> tabs = orvane.list();
    const BrowserTab tab = tabTitled(tabs, moved);
    QCOMPARE(tab.windowId, windowTwoId);
    QCOMPARE(tab.tabIndex, endpoint.tabTitles(2).indexOf(moved) + 1);
    QCOMPARE(tabTitled(tabs, "b1").windowId, windowTwoId);

    QCoro::waitFor(orvane.provider.activate(tab));
    QCOMPARE(endpoint.activeTitle(2), moved);
}

void TestDevToolsBrowser::hungInstanceCostsOnlyItsTabs_data() {
    QTest::addColumn<qint64>("hungPid");
    QTest::addColumn<QSet<QString>>("hungAnswers");
    QTest::newRow("hung one read first") << qint64(101) << QSet<QString>{};
    QTest::newRow("hung one read second") << qint64(303) << QSet<QString>{};
    // twenty windows to ask, all at once: one wait, not twenty
    QTest::newRow("hangs after listing its targets")
        << qint64(101) << QSet<QString>{"Target.getTargets"};
}

// One profile stops answering: the other's tabs are listed, and the hung one is named.
void TestDevToolsBrowser::hungInstanceCostsOnlyItsTabs() {
    QFETCH(qint64, hungPid);
    QFETCH(QSet<QString>, hungAnswers);
    FakeDevToolsEndpoint hung, healthy;
    for (int i = 0; i < 20; ++i)
        hung.addTab(i + 1, QString("H%1").arg(i), QString("hung %1").arg(i));
    healthy.addTab(5, "T1", "healthy 1");
    healthy.addTab(5, "T2", "healthy 2");
    hung.answerOnly(hungAnswers);
    // the hung one's calls use up its limit on the clock the limits are kept on
    auto clock = std::make_shared<ManualClock>();
    for (const QString method : {"Target.getTargets", "Browser.getWindowForTarget"}) {
        if (!hungAnswers.contains(method))
            hung.onRequest(method, [&] { clock->advance(0.3); });
    }
    Orvane orvane(/*callTimeoutMs*/ 300, clock);
    orvane.setInstances({instanceAt(hungPid, hung), instanceAt(202, healthy)});

    PrintCapture printed;
    const QList<BrowserTab> tabs = orvane.list();
    QCOMPARE(tabs.size(), 2);
    QCOMPARE(tabTitled(tabs, "healthy 2").tabIndex, 2);
    QCOMPARE(printed.lines().size(), 1);
    const QString line = printed.lines().constFirst();
    QVERIFY2(line.startsWith(
                 QString("Error loading tabs for Chromium: Chromium (process %1)").arg(hungPid)),
             qPrintable(line));
    QVERIFY2(line.contains("timed out"), qPrintable(line));
    if (!hungAnswers.isEmpty())
        QCOMPARE(hung.receivedCount("Browser.getWindowForTarget"), 20);
}

// The calls of one command share one limit: each close here takes 0.3 s of a 1 s limit.
void TestDevToolsBrowser::oneRequestSharesOneLimit() {
    FakeDevToolsEndpoint endpoint;
    for (int i = 0; i < 5; ++i)
        endpoint.addTab(1, QString("T%1").arg(i), QString("tab %1").arg(i));
    auto clock = std::make_shared<ManualClock>();
    endpoint.onRequest("Target.closeTarget", [&] { clock->advance(0.3); });
    Orvane orvane(/*callTimeoutMs*/ 1000, clock);
    orvane.setInstances({instanceAt(101, endpoint)});

    const ScriptResult result = orvane.run("tell application \"Chromium\" to close window 1");
    QVERIFY(!result.isOk());
    QVERIFY2(result.error().description().contains("did not answer in time"),
             qPrintable(result.error().description()));
    // 0, 0.3, 0.6 and 0.9 s into the limit a close may start; at 1.2 s none may
    QCOMPARE(endpoint.receivedCount("Target.closeTarget"), 4);
    QCOMPARE(endpoint.tabTitles(1), QStringList{"tab 4"});
}

// The browser confirmed the close but lists the tab a while longer: the close succeeded.
void TestDevToolsBrowser::closeConfirmedIsSuccess() {
    FakeDevToolsEndpoint endpoint;
    endpoint.addTab(1, "T1", "slow to close");
    endpoint.addTab(1, "T2", "other");
    endpoint.lingerOnClose();
    Orvane orvane(/*callTimeoutMs*/ 200);
    orvane.setInstances({instanceAt(101, endpoint)});
    const BrowserTab tab = tabTitled(orvane.list(), "slow to close");
    QCOMPARE(QCoro::waitFor(orvane.provider.close(tab)),
             TabCloseResult::closed(TabCloseVerification::nativeId));
    QCOMPARE(endpoint.receivedCount("Target.closeTarget"), 1);
}

// An endpoint that sends more than any tab list needs is not read to the end.
void TestDevToolsBrowser::oversizedAnswerIsRefused() {
    FakeDevToolsEndpoint endpoint;
    endpoint.addTab(1, "T1", QString(9 * 1024 * 1024, 'x'));
    Orvane orvane(/*callTimeoutMs*/ 5000);
    orvane.setInstances({instanceAt(101, endpoint)});
    PrintCapture printed;
    QVERIFY(orvane.list().isEmpty());
    QCOMPARE(printed.lines().size(), 1);
    QVERIFY2(printed.lines()[0].startsWith("Error loading tabs for Chromium: "),
             qPrintable(printed.lines()[0]));
}

// A browser that asks its user whether to allow Orvane holds the handshake: listings go on
// without it and do not wait, and however many there are, the user is asked once; Allow makes
// the held connection Orvane's.
void TestDevToolsBrowser::consentAskedOnceAndNeverWaitedFor() {
    FakeDevToolsEndpoint endpoint;
    endpoint.addTab(1, "T1", "Behind the question");
    ConsentGate gate(endpoint.url());
    Orvane orvane(/*callTimeoutMs*/ 2000);
    orvane.setInstances({instanceAt(101, gate.url())});
    PrintCapture printed;
    QVERIFY(orvane.list().isEmpty()); // the first one waits the call limit, once
    QCOMPARE(gate.waiting(), 1);
    for (int listing = 0; listing < 5; ++listing) {
        QElapsedTimer took;
        took.start();
        QVERIFY(orvane.list().isEmpty());
        QVERIFY2(took.elapsed() < 1000, "a listing waited for the user's answer");
    }
    QCOMPARE(orvane.access(), DevToolsBrowser::Access::asking);
    QCOMPARE(gate.handshakes(), 1);
    // the error line of each listing says why
    QVERIFY(!printed.lines().isEmpty());
    for (const QString& line : printed.lines())
        QVERIFY2(line.startsWith("Error loading tabs for Chromium: ") &&
                     line.contains("Chromium (process 101) is asking its user whether to allow "
                                   "Orvane's connection"),
                 qPrintable(line));

    gate.allow();
    QTRY_VERIFY_WITH_TIMEOUT(!orvane.list().isEmpty(), 5000);
    QCOMPARE(orvane.list().first().title, QString("Behind the question"));
    QCOMPARE(orvane.access(), DevToolsBrowser::Access::granted);
    QCOMPARE(gate.handshakes(), 1);
}

// A decline is remembered: denied, with what to do, and no new question until the user asks
// for one (Request); then exactly one.
void TestDevToolsBrowser::declinedIsNotAskedAgainUntilRequested() {
    FakeDevToolsEndpoint endpoint;
    endpoint.addTab(1, "T1", "Declined");
    ConsentGate gate(endpoint.url());
    Orvane orvane(/*callTimeoutMs*/ 500);
    orvane.setInstances({instanceAt(101, gate.url())});
    QVERIFY(orvane.list().isEmpty());
    QCOMPARE(orvane.access(), DevToolsBrowser::Access::asking);
    gate.decline();
    QString reason;
    QTRY_COMPARE_WITH_TIMEOUT(orvane.access(&reason), DevToolsBrowser::Access::denied, 5000);
    QCOMPARE(reason, QString("you declined Orvane's connection in Chromium: press Request in "
                             "Orvane's Settings \u203a Browsers to be asked again"));
    for (int listing = 0; listing < 5; ++listing)
        QVERIFY(orvane.list().isEmpty());
    QCOMPARE(orvane.access(), DevToolsBrowser::Access::denied);
    QCOMPARE(gate.handshakes(), 1);

    orvane.allowAsking();
    QCOMPARE(orvane.access(), DevToolsBrowser::Access::asking);
    QCOMPARE(gate.handshakes(), 2);
    gate.allow();
    QTRY_COMPARE_WITH_TIMEOUT(orvane.access(), DevToolsBrowser::Access::granted, 5000);
}

// A question nobody answers is given up after the consent limit, and not put again by itself.
void TestDevToolsBrowser::unansweredQuestionIsGivenUpQuietly() {
    FakeDevToolsEndpoint endpoint;
    endpoint.addTab(1, "T1", "Unanswered");
    ConsentGate gate(endpoint.url());
    Orvane orvane(/*callTimeoutMs*/ 300, Clock::system(), /*consentLimitMs*/ 800);
    orvane.setInstances({instanceAt(101, gate.url())});
    QVERIFY(orvane.list().isEmpty());
    QCOMPARE(orvane.access(), DevToolsBrowser::Access::asking);
    QTest::qWait(900);
    QString reason;
    QCOMPARE(orvane.access(&reason), DevToolsBrowser::Access::denied);
    QVERIFY2(reason.startsWith("Chromium asked whether to allow Orvane and got no answer"),
             qPrintable(reason));
    QTRY_COMPARE(gate.waiting(), 0); // the held handshake was let go
    for (int listing = 0; listing < 3; ++listing)
        QVERIFY(orvane.list().isEmpty());
    QCOMPARE(gate.handshakes(), 1);
}

QTEST_GUILESS_MAIN(TestDevToolsBrowser)
#include "tst_devtoolsbrowser.moc"
