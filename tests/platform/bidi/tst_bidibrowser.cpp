// The Firefox provider over WebDriver BiDi against a fake endpoint on a real socket, discovered
// through a process table whose sockets are this test's own.
#include "../../support/TabTitles.h"
#include "FakeFirefox.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/LinuxApplications.h"
#include "Orvane/platform/ProcessTable.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/platform/bidi/BiDiBrowser.h"
#include "Orvane/platform/bidi/BiDiDiscovery.h"
#include "Orvane/platform/bidi/BiDiSessionRecord.h"
#include "Orvane/providers/FirefoxBrowserProvider.h"
#include "Orvane/support/Print.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <qcoro/qcorotask.h>

#include <unistd.h>

namespace {
constexpr qint64 firefoxPid = 4242;
constexpr int titleLimitMs = 300;

const BrowserDefinition& firefoxRow() {
    return BrowserDefinition::supportedBrowsers().at(14);
}

const LinuxApplication& firefoxApplication() {
    return *linuxApplication("org.mozilla.firefox");
}

// Every application runs: the fake process table decides.
class RunningWorkspace final : public Workspace {
public:
    std::optional<QString> urlForApplication(const QString&) const override { return {}; }
    std::optional<QIcon> icon(const QString&) const override { return {}; }
    bool isApplicationRunning(const QString&) const override { return true; }
};

// Orvane's provider for a Firefox listening where `firefox` does.
struct Orvane {
    // A session that is not open within the listing's limit is given up with it, unless
    // `sessionOpenLimitMs` says otherwise.
    explicit Orvane(FakeFirefox& firefox, bool ownsSockets = true, int titleLifetimeMs = 60000,
                    int sessionOpenLimitMs = 1000)
        : table(firefoxPid,
                {"firefox-esr", "--remote-debugging-port", QString::number(firefox.port())},
                ownsSockets)
        , browser(std::make_shared<BiDiBrowser>("Firefox", "org.mozilla.firefox", table.root(),
                                                home.path(), titleLimitMs, titleLifetimeMs,
                                                sessionOpenLimitMs))
        , provider(firefoxRow(), environment(), browser) {}

    ProviderEnvironment environment() {
        ProviderEnvironment environment;
        environment.workspace = &workspace;
        environment.listingLimit = 1.0;
        environment.closeLimit = 1.0;
        return environment;
    }
    QList<BrowserTab> list() { return QCoro::waitFor(provider.fetchTabs()); }
    BiDiBrowser::Access access() { return QCoro::waitFor(browser->access(QDeadlineTimer(2000))); }

    RunningWorkspace workspace;
    QTemporaryDir home;
    FakeProcessTable table;
    std::shared_ptr<BiDiBrowser> browser;
    FirefoxBrowserProvider provider;
};

ProcessInfo process(const QStringList& arguments) {
    return ProcessInfo{firefoxPid, "/usr/lib/firefox-esr/firefox-esr", arguments};
}
} // namespace

class TestBiDiBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void requestedPort_data();
    void requestedPort();
    void profileInUseIsTheOneItsLockNames();
    void portZeroIsReadFromTheProfileWhileTheProcessOwnsIt();
    void listing();
    void titlesAreReadAgainOnlyForChangedPages();
    void oldTitlesShowWhileTheyAreReadAgain();
    void pageThatDoesNotAnswerListsItsURL();
    void instancesThatComeAndGoAreSeenAtOnce();
    void bookkeepingKeepsOnlyWhatIsOpen();
    void failures_data();
    void failures();
    void endpointOfAnotherProcessIsNeverContacted();
    void closing();
    void sessionEndsWithTheProvider();
    void sessionIsWrittenDownWhileItLasts();
    void droppedInTheMiddleOfSessionNewLeavesNoSession();
    void sessionSlowerThanAListingIsThereForTheNext();
    void sessionLeftBehindIsToldApart();

private:
    QString records() const { return runtime_.filePath("orvane-bidi-sessions"); }
    QStringList recordFiles() const { return QDir(records()).entryList(QDir::Files); }

    QTemporaryDir runtime_;
    QByteArray runtimeBefore_;
};

// Records of the sessions go to a runtime directory of the test's own.
void TestBiDiBrowser::initTestCase() {
    runtimeBefore_ = qgetenv("XDG_RUNTIME_DIR");
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
}

void TestBiDiBrowser::cleanupTestCase() {
    if (runtimeBefore_.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtimeBefore_);
}

void TestBiDiBrowser::requestedPort_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("port"); // -1: remote debugging is off
    QTest::newRow("no flag") << QStringList{"firefox", "about:blank"} << -1;
    QTest::newRow("equals") << QStringList{"firefox", "--remote-debugging-port=0"} << 0;
    QTest::newRow("separate value")
        << QStringList{"firefox", "--remote-debugging-port", "9333"} << 9333;
    QTest::newRow("one dash") << QStringList{"firefox", "-remote-debugging-port=9444"} << 9444;
    QTest::newRow("flag alone at the end")
        << QStringList{"firefox", "--remote-debugging-port"} << 9222;
    QTest::newRow("flag alone before a page")
        << QStringList{"firefox", "--remote-debugging-port", "about:blank"} << 9222;
    QTest::newRow("out of range") << QStringList{"firefox", "--remote-debugging-port=70000"} << -1;
    QTest::newRow("a similar flag") << QStringList{"firefox", "--remote-debugging-pipe"} << -1;
}

void TestBiDiBrowser::requestedPort() {
    QFETCH(QStringList, arguments);
    QFETCH(int, port);
    QCOMPARE(BiDiDiscovery::requestedPort(process(arguments)).value_or(-1), port);
}

void TestBiDiBrowser::profileInUseIsTheOneItsLockNames() {
    QTemporaryDir home;
    const QString root = home.filePath(".mozilla/firefox");
    QVERIFY(QDir().mkpath(root + "/idle.default") && QDir().mkpath(root + "/busy.work"));
    QFile ini(root + "/profiles.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Profile0]\nName=default\nIsRelative=1\nPath=idle.default\nDefault=1\n\n"
              "[Profile1]\nName=work\nIsRelative=1\nPath=busy.work\n");
    ini.close();
    QVERIFY(QFile::link("127.0.0.1:+999", root + "/idle.default/lock")); // another instance's
    QVERIFY(QFile::link("127.0.0.1:+4242", root + "/busy.work/lock"));
    const LinuxApplication& firefox = firefoxApplication();
    QCOMPARE(BiDiDiscovery::profileDir(process({"firefox", "-P", "work"}), firefox, home.path()),
             root + "/busy.work");
    QCOMPARE(BiDiDiscovery::profileDir(process({"firefox", "--profile", "/tmp/given/"}), firefox,
                                       home.path()),
             QString("/tmp/given"));
}

void TestBiDiBrowser::portZeroIsReadFromTheProfileWhileTheProcessOwnsIt() {
    FakeFirefox firefox(firefoxPid);
    QTemporaryDir profile;
    QFile file(profile.filePath("WebDriverBiDiServer.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QString(R"({"ws_host":"127.0.0.1","ws_port":%1})").arg(firefox.port()).toUtf8());
    file.close();
    const QStringList arguments{"firefox-esr", "--profile", profile.path(),
                                "--remote-debugging-port=0"};
    FakeProcessTable owner(firefoxPid, arguments);
    const auto endpoint =
        BiDiDiscovery::endpoint(process(arguments), firefoxApplication(), owner.root());
    QVERIFY(endpoint);
    QCOMPARE(endpoint->sessionUrl, QUrl(QString("ws://127.0.0.1:%1/session").arg(firefox.port())));
    QCOMPARE(endpoint->profileDir, profile.path());
    // the same file, but the port belongs to someone else (a file left by a crash)
    FakeProcessTable stranger(firefoxPid, arguments, /*ownsSockets*/ false);
    QVERIFY(!BiDiDiscovery::endpoint(process(arguments), firefoxApplication(), stranger.root()));
}

void TestBiDiBrowser::listing() {
    FakeFirefox firefox(firefoxPid);
    firefox.contexts = {{"c1", "w1", "https://a.example/", "A"},
                        {"c2", "w2", "https://b.example/", "B"},
                        {"c3", "w1", "https://c.example/?q=a||b", "C || D"},
                        {"c4", "w1", "about:blank", ""}};
    Orvane orvane(firefox);
    const QList<BrowserTab> tabs = orvane.list();
    // window by window in the browser's order, tab-strip order within
    QCOMPARE(titles(tabs), (QStringList{"A", "C || D", "about:blank", "B"}));
    QCOMPARE(tabs[1].url, QString("https://c.example/?q=a||b"));
    QCOMPARE(tabs[1].nativeTabId, QString("c3"));
    QCOMPARE(tabs[1].windowIndex, 1);
    QCOMPARE(tabs[1].tabIndex, 2);
    QCOMPARE(tabs[3].windowIndex, 2);
    QCOMPARE(tabs[3].tabIndex, 1);
    QCOMPARE(tabs[0].windowId, tabs[1].windowId);
    QVERIFY(tabs[3].windowId != tabs[0].windowId && tabs[3].windowId != 0);
    QCOMPARE(tabs[0].browserName, QString("Firefox"));
    QCOMPARE(tabs[0].providerId, firefoxRow().id);
    QCOMPARE(tabs[1].id, BrowserTab::makeId(firefoxRow().id, tabs[1].windowId, std::nullopt, 1, 2));
    QCOMPARE(orvane.access(), BiDiBrowser::Access::granted);
}

void TestBiDiBrowser::titlesAreReadAgainOnlyForChangedPages() {
    FakeFirefox firefox(firefoxPid);
    firefox.contexts = {{"c1", "w1", "https://a.example/", "A"},
                        {"c2", "w1", "https://b.example/", "B"}};
    Orvane orvane(firefox);
    QCOMPARE(titles(orvane.list()), (QStringList{"A", "B"}));
    QCOMPARE(firefox.methods.count("script.evaluate"), 2);
    QCOMPARE(titles(orvane.list()), (QStringList{"A", "B"}));
    QCOMPARE(firefox.methods.count("script.evaluate"), 2);
    firefox.contexts[1].url = "https://b.example/next";
    firefox.contexts[1].title = "B next";
    QCOMPARE(titles(orvane.list()), (QStringList{"A", "B next"}));
    QCOMPARE(firefox.methods.count("script.evaluate"), 3);
}

void TestBiDiBrowser::oldTitlesShowWhileTheyAreReadAgain() {
    FakeFirefox firefox(firefoxPid);
    firefox.contexts = {{"c1", "w1", "https://mail.example/", "Inbox"}};
    Orvane orvane(firefox, true, /*titleLifetimeMs*/ 0);
    QCOMPARE(titles(orvane.list()), QStringList{"Inbox"});
    firefox.contexts[0].title = "(1) Inbox"; // the page retitled itself
    firefox.answersTitles = false;
    QCOMPARE(titles(orvane.list()), QStringList{"Inbox"}); // the listing did not wait for it
    firefox.answersTitles = true;
    QTRY_COMPARE(titles(orvane.list()), QStringList{"(1) Inbox"});
}

void TestBiDiBrowser::pageThatDoesNotAnswerListsItsURL() {
    FakeFirefox firefox(firefoxPid);
    firefox.contexts = {{"c1", "w1", "https://busy.example/", "Busy"},
                        {"c2", "w1", "https://b.example/", "B"}};
    firefox.silentPages = {"c1"};
    Orvane orvane(firefox);
    QCOMPARE(titles(orvane.list()), (QStringList{"https://busy.example/", "B"}));
    // not kept: asked again once the unanswered read gave up
    firefox.silentPages.clear();
    QTRY_COMPARE(titles(orvane.list()), (QStringList{"Busy", "B"}));
}

// The known instances are asked while the process table is read: a browser that started or
// quit since the last listing must still be seen by the very next one.
void TestBiDiBrowser::instancesThatComeAndGoAreSeenAtOnce() {
    FakeFirefox first(firefoxPid);
    first.contexts = {{"c1", "w1", "https://a.example/", "A"}};
    Orvane orvane(first);
    QCOMPARE(titles(orvane.list()), QStringList{"A"});
    FakeFirefox second(firefoxPid + 1);
    second.contexts = {{"d1", "x1", "https://b.example/", "B"}};
    orvane.table.add(firefoxPid + 1,
                     {"firefox-esr", "--remote-debugging-port", QString::number(second.port())});
    QCOMPARE(titles(orvane.list()), (QStringList{"A", "B"}));
    orvane.table.remove(firefoxPid); // its socket still answers: only the table says it quit
    QCOMPARE(titles(orvane.list()), QStringList{"B"});
}

void TestBiDiBrowser::bookkeepingKeepsOnlyWhatIsOpen() {
    FakeFirefox firefox(firefoxPid);
    firefox.contexts = {{"c1", "w1", "https://a.example/", "A"},
                        {"c2", "w1", "https://b.example/", "B"},
                        {"c3", "w2", "https://c.example/", "C"}};
    Orvane orvane(firefox);
    QCOMPARE(orvane.list().size(), 3);
    QCOMPARE(orvane.browser->knownTabCount(), 3);
    QCOMPARE(orvane.browser->knownWindowCount(), 2);
    const qint64 firstWindow = orvane.list().at(0).windowId;

    // tabs and a whole window closed in the browser, another opened: many times over
    for (int round = 0; round < 20; ++round) {
        firefox.contexts = {
            {"c1", "w1", "https://a.example/", "A"},
            {QString("n%1").arg(round), QString("x%1").arg(round), "https://n.example/", "N"}};
        QCOMPARE(orvane.list().size(), 2);
        QCOMPARE(orvane.browser->knownTabCount(), 2);
        QCOMPARE(orvane.browser->knownWindowCount(), 2);
    }
    QCOMPARE(orvane.list().at(0).windowId, firstWindow); // a window still open keeps its id

    orvane.table.remove(firefoxPid); // the browser quit
    QVERIFY(orvane.list().isEmpty());
    QCOMPARE(orvane.browser->knownTabCount(), 0);
    QCOMPARE(orvane.browser->knownWindowCount(), 0);
}

void TestBiDiBrowser::failures_data() {
    QTest::addColumn<bool>("sessionTaken");
    QTest::addColumn<qint64>("reportedPid");
    QTest::addColumn<QString>("line");
    QTest::addColumn<BiDiBrowser::Access>("access");
    QTest::newRow("browser does not answer")
        << false << firefoxPid
        << R"(Error loading tabs for Firefox: TimeoutError(targetApp: "Firefox", timeout: 1.0))"
        << BiDiBrowser::Access::granted;
    QTest::newRow("another client holds the session")
        << true << firefoxPid
        << "Error loading tabs for Firefox: another remote client holds Firefox's only session: "
           "close it, or restart Firefox"
        << BiDiBrowser::Access::denied;
    QTest::newRow("endpoint answers for another process")
        << false << qint64(999)
        << "Error loading tabs for Firefox: the endpoint belongs to process 999, not 4242"
        << BiDiBrowser::Access::denied;
}

void TestBiDiBrowser::failures() {
    QFETCH(bool, sessionTaken);
    QFETCH(qint64, reportedPid);
    FakeFirefox firefox(reportedPid);
    firefox.contexts = {{"c1", "w1", "https://a.example/", "A"}};
    firefox.sessionActive = sessionTaken;
    firefox.answersTree = false;
    Orvane orvane(firefox);
    PrintCapture printed;
    QVERIFY(orvane.list().isEmpty());
    QTEST(printed.lines().join('\n'), "line");
    QTEST(orvane.access(), "access");
    if (sessionTaken) { // said as it is, never the port advice
        QCOMPARE(orvane.browser->accessReason(),
                 QString("another remote client holds Firefox's only session: close it, or "
                         "restart Firefox"));
    }
    if (reportedPid != firefoxPid) // a session it opened on the wrong browser is not left behind
        QTRY_VERIFY(!firefox.sessionActive);
}

void TestBiDiBrowser::endpointOfAnotherProcessIsNeverContacted() {
    FakeFirefox firefox(firefoxPid);
    Orvane orvane(firefox, /*ownsSockets*/ false);
    PrintCapture printed;
    QVERIFY(orvane.list().isEmpty());
    QCOMPARE(printed.lines(), QStringList{"Error loading tabs for Firefox: Firefox has no "
                                          "reachable WebDriver BiDi endpoint (remote debugging "
                                          "is off)"});
    QCOMPARE(orvane.access(), BiDiBrowser::Access::denied);
    QVERIFY(firefox.methods.isEmpty());
}

void TestBiDiBrowser::closing() {
    FakeFirefox firefox(firefoxPid);
    firefox.contexts = {{"c1", "w1", "https://a.example/", "A"},
                        {"c2", "w1", "https://b.example/", "B"}};
    Orvane orvane(firefox);
    const QList<BrowserTab> tabs = orvane.list();
    QCOMPARE(QCoro::waitFor(orvane.provider.close(tabs[0])),
             TabCloseResult::closed(TabCloseVerification::nativeId));
    QCOMPARE(firefox.contexts.size(), 1);
    QCOMPARE(firefox.contexts[0].id, QString("c2"));
    // gone already: nothing else is closed
    QCOMPARE(QCoro::waitFor(orvane.provider.close(tabs[0])), TabCloseResult::tabNotFound());
    QCOMPARE(firefox.contexts.size(), 1);
    // never by position
    BrowserTab withoutId = tabs[1];
    withoutId.nativeTabId.reset();
    QCOMPARE(QCoro::waitFor(orvane.provider.close(withoutId)).kind(), TabCloseResult::Kind::failed);
    QCOMPARE(firefox.contexts.size(), 1);
}

void TestBiDiBrowser::sessionEndsWithTheProvider() {
    FakeFirefox firefox(firefoxPid);
    firefox.contexts = {{"c1", "w1", "https://a.example/", "A"}};
    auto orvane = std::make_unique<Orvane>(firefox);
    QCOMPARE(orvane->list().size(), 1);
    QVERIFY(firefox.sessionActive);
    orvane.reset();
    // the browser allows one session and keeps it after the socket closes
    QTRY_VERIFY(!firefox.sessionActive);
    QCOMPARE(firefox.methods.last(), QString("session.end"));
}

// Each session is written down while it lasts (for a later run to tell a session left behind
// from another client's), with the keeper that would end it, should Orvane not.
void TestBiDiBrowser::sessionIsWrittenDownWhileItLasts() {
    FakeFirefox firefox(firefoxPid);
    firefox.contexts = {{"c1", "w1", "https://a.example/", "A"}};
    auto orvane = std::make_unique<Orvane>(firefox);
    QCOMPARE(orvane->list().size(), 1);
    QCOMPARE(recordFiles().size(), 1);
    QFile file(records() + "/" + recordFiles().first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(record["sessionId"].toString(), QString("s1"));
    QCOMPARE(record["browserPid"].toInteger(), firefoxPid);
    QCOMPARE(record["orvanePid"].toInteger(), qint64(getpid()));
    const qint64 keeper = record["keeperPid"].toInteger();
    QVERIFY(keeper > 0);
    QVERIFY(QFile(QString("/proc/%1/cmdline").arg(keeper)).exists());
    orvane.reset();
    QTRY_VERIFY(!firefox.sessionActive);
    QTRY_VERIFY(recordFiles().isEmpty());
    // the keeper stood down: Orvane ended the session itself
    QCOMPARE(firefox.methods.count("session.end"), 1);
    QTRY_VERIFY(!QFile(QString("/proc/%1/cmdline").arg(keeper)).exists());
}

// A connection let go while session.new is on its way (its answer late): the session it makes
// is ended by the keeper, over the same connection, and no one is locked out.
void TestBiDiBrowser::droppedInTheMiddleOfSessionNewLeavesNoSession() {
    FakeFirefox firefox(firefoxPid);
    firefox.contexts = {{"c1", "w1", "https://a.example/", "A"}};
    firefox.answersSessionNew = false;
    Orvane orvane(firefox);
    PrintCapture printed;
    QVERIFY(orvane.list().isEmpty()); // session.new went unanswered within the listing's limit
    QVERIFY(firefox.methods.contains("session.new"));
    QTRY_VERIFY_WITH_TIMEOUT(!firefox.sessionActive, 10000);
    QCOMPARE(firefox.methods.last(), QString("session.end"));
    QTRY_VERIFY_WITH_TIMEOUT(recordFiles().isEmpty(), 10000); // removed by the keeper
    // the next listing gets in
    firefox.answersSessionNew = true;
    QCOMPARE(titles(orvane.list()), QStringList{"A"});
}

// A browser on a busy machine answers session.new after the listing stopped waiting: the
// opening goes on, and the next listing uses the session instead of asking for another.
void TestBiDiBrowser::sessionSlowerThanAListingIsThereForTheNext() {
    FakeFirefox firefox(firefoxPid);
    firefox.contexts = {{"c1", "w1", "https://a.example/", "A"}};
    firefox.answersSessionNew = false;
    Orvane orvane(firefox, true, 60000, /*sessionOpenLimitMs*/ 60000);
    PrintCapture printed;
    QVERIFY(orvane.list().isEmpty());
    QVERIFY(!printed.lines().isEmpty()); // the listing's limit came first
    firefox.releaseSessionNew();
    QCOMPARE(titles(orvane.list()), QStringList{"A"});
    QCOMPARE(firefox.methods.count("session.new"), 1);
    QVERIFY(!firefox.methods.contains("session.end"));
}

// A session that an earlier Orvane opened and no keeper ended (both gone): Firefox lets no one
// else end it, and the line and the status say to restart Firefox once.
void TestBiDiBrowser::sessionLeftBehindIsToldApart() {
    FakeFirefox firefox(firefoxPid);
    firefox.contexts = {{"c1", "w1", "https://a.example/", "A"}};
    firefox.sessionActive = true;
    QTRY_VERIFY(recordFiles().isEmpty()); // the sessions of the tests before have ended
    BiDiSessionRecord left = BiDiSessionRecord::forConnection(firefoxPid, firefox.port());
    left.sessionId = "s0";
    left.orvanePid = 999999999; // no such process any more
    left.orvaneStart = 1;
    QVERIFY(left.write());
    Orvane orvane(firefox);
    PrintCapture printed;
    QVERIFY(orvane.list().isEmpty());
    const QString reason = "Firefox still holds the session of an earlier Orvane that ended "
                           "without closing it, which Firefox lets no other client end: restart "
                           "Firefox once";
    QCOMPARE(printed.lines(), QStringList{"Error loading tabs for Firefox: " + reason});
    QCOMPARE(orvane.access(), BiDiBrowser::Access::denied);
    QCOMPARE(orvane.browser->accessReason(), reason);
    left.remove();
}

QTEST_GUILESS_MAIN(TestBiDiBrowser)
#include "tst_bidibrowser.moc"
