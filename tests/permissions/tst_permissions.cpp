// Accessibility trust polling and the Automation checks: one check per browser at a time,
// published answers, the request's printed steps, and starting a browser before asking it.
#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/permissions/AccessibilityManager.h"
#include "Orvane/permissions/AccessibilityTrust.h"
#include "Orvane/permissions/ApplicationLauncher.h"
#include "Orvane/permissions/AutomationAccess.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/support/Print.h"
#include "Orvane/support/WaiterQueue.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
class SettableTrust final : public AccessibilityTrust {
public:
    bool isProcessTrusted() const override { return trusted; }
    void promptForTrust() override { ++prompts; }
    bool trusted = false;
    int prompts = 0;
};

// Holds every question until the test answers it.
class HeldAutomationAccess final : public AutomationAccess {
public:
    QCoro::Task<AutomationPermissionStatus> query(QString bundleId, bool prompt) override {
        asked.append({bundleId, prompt});
        auto waiting = answers.wait();
        co_return co_await waiting;
    }
    void answer(AutomationPermissionStatus status) { answers.resumeAll(status); }
    QList<std::pair<QString, bool>> asked;
    WaiterQueue<AutomationPermissionStatus> answers;
};

// A browser that asks its user whether to allow Orvane until the test lets the user answer.
class AskingAccess final : public AutomationAccess {
public:
    QCoro::Task<AutomationPermissionStatus> query(QString, bool prompt) override {
        ++queries;
        prompts += prompt ? 1 : 0;
        co_return asking ? AutomationPermissionStatus::unknown : answer;
    }
    AutomationNote note(const QString&) const override {
        return AutomationNote{asking, asking ? QString() : reason};
    }
    bool asking = true;
    AutomationPermissionStatus answer = AutomationPermissionStatus::granted;
    QString reason;
    int queries = 0;
    int prompts = 0;
};

class SettableWorkspace final : public Workspace {
public:
    std::optional<QString> urlForApplication(const QString& bundleId) const override {
        return installed.contains(bundleId) ? std::optional(installed.value(bundleId))
                                            : std::nullopt;
    }
    std::optional<QIcon> icon(const QString&) const override { return std::nullopt; }
    bool isApplicationRunning(const QString& bundleId) const override {
        return running.contains(bundleId);
    }
    QHash<QString, QString> installed;
    QSet<QString> running;
};

class RecordingLauncher final : public ApplicationLauncher {
public:
    std::optional<QString> launch(const QString& location) override {
        launched << location;
        return failure;
    }
    QStringList launched;
    std::optional<QString> failure;
};

const BrowserDefinition& chromium() {
    return BrowserDefinition::supportedBrowsers().at(3);
}

const BrowserDefinition& firefox() {
    return BrowserDefinition::supportedBrowsers().at(14);
}
} // namespace

class TestPermissions : public QObject {
    Q_OBJECT
private slots:
    void pollingStopsOnceTrusted();
    void promptOnlyWhileUntrusted();
    void trustedAtStartDoesNotPoll();
    void notRunningIsNotAsked();
    void sharedManagerAsksTheAccessInstalledLater();
    void oneCheckPerBrowserAtATime();
    void duplicateRequestIsSkipped();
    void requestStartsTheBrowserFirst_data();
    void requestStartsTheBrowserFirst();
    void firefoxRequestAsksAgainWithoutStartingIt();
    void browserWithoutBundleIdCannotBeRequested();
    void execArguments_data();
    void execArguments();
    void requestWaitsForTheUsersAnswer_data();
    void requestWaitsForTheUsersAnswer();
    void plainCheckFollowsTheAnswer();
};

void TestPermissions::pollingStopsOnceTrusted() {
    auto trust = std::make_shared<SettableTrust>();
    AccessibilityManager manager(trust, 10ms);
    QVERIFY(!manager.isTrusted());
    QVERIFY(manager.isPolling());
    QSignalSpy changes(&manager, &AccessibilityManager::isTrustedChanged);

    trust->trusted = true; // the user allowed it meanwhile
    QTRY_VERIFY(manager.isTrusted());
    QVERIFY(!manager.isPolling());
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().first().toBool(), true);

    // a later loss is noticed by a check, but polling does not come back by itself
    trust->trusted = false;
    manager.checkTrust(false);
    QVERIFY(!manager.isTrusted());
    QVERIFY(!manager.isPolling());
    QCOMPARE(changes.count(), 2);
    manager.checkTrust(false); // no change, nothing published
    QCOMPARE(changes.count(), 2);
}

void TestPermissions::promptOnlyWhileUntrusted() {
    auto trust = std::make_shared<SettableTrust>();
    trust->trusted = true;
    AccessibilityManager manager(trust, 10ms);
    manager.checkTrust(true);
    QCOMPARE(trust->prompts, 0);

    trust->trusted = false;
    manager.checkTrust(true);
    QCOMPARE(trust->prompts, 1);
    QVERIFY(manager.isPolling()); // a prompt starts the poll again
    QVERIFY(!manager.isTrusted());
    trust->trusted = true;
    QTRY_VERIFY(!manager.isPolling());
    QVERIFY(manager.isTrusted());
}

void TestPermissions::trustedAtStartDoesNotPoll() {
    auto trust = std::make_shared<SettableTrust>();
    trust->trusted = true;
    AccessibilityManager manager(trust);
    QVERIFY(manager.isTrusted());
    QVERIFY(!manager.isPolling());
    manager.startPolling();
    QVERIFY(manager.isPolling());
    manager.checkTrust(false);
    QVERIFY(!manager.isPolling());
}

void TestPermissions::notRunningIsNotAsked() {
    auto access = std::make_shared<HeldAutomationAccess>();
    SettableWorkspace workspace;
    AutomationManager manager(access, workspace, std::make_shared<RecordingLauncher>(), 0ms);
    QCOMPARE(QCoro::waitFor(manager.determinePermissionStatus("org.chromium.Chromium", false)),
             AutomationPermissionStatus::unknown);
    QVERIFY(access->asked.isEmpty());
}

void TestPermissions::sharedManagerAsksTheAccessInstalledLater() {
    SettableWorkspace workspace;
    workspace.running = {"org.chromium.Chromium"};
    AutomationManager manager(AutomationAccess::installed(), workspace, nullptr, 0ms);
    QCOMPARE(QCoro::waitFor(manager.determinePermissionStatus("org.chromium.Chromium", false)),
             AutomationPermissionStatus::unknown); // nothing installed yet

    const std::shared_ptr<AutomationAccess> before = AutomationAccess::shared();
    auto access = std::make_shared<HeldAutomationAccess>();
    AutomationAccess::setShared(access);
    QVERIFY(manager.checkPermission("org.chromium.Chromium", false));
    QCOMPARE(access->asked.size(), 1);
    access->answer(AutomationPermissionStatus::granted);
    QTRY_COMPARE(manager.browserPermissions().value("org.chromium.Chromium"),
                 AutomationPermissionStatus::granted);
    AutomationAccess::setShared(before);
}

void TestPermissions::oneCheckPerBrowserAtATime() {
    auto access = std::make_shared<HeldAutomationAccess>();
    SettableWorkspace workspace;
    workspace.running = {"org.chromium.Chromium", "com.google.Chrome"};
    AutomationManager manager(access, workspace, std::make_shared<RecordingLauncher>(), 0ms);
    QSignalSpy published(&manager, &AutomationManager::browserPermissionsChanged);

    QList<AutomationPermissionStatus> completed;
    auto record = [&completed](AutomationPermissionStatus status) { completed << status; };
    QVERIFY(manager.checkPermission("org.chromium.Chromium", false, record));
    QVERIFY(!manager.checkPermission("org.chromium.Chromium", true, record));
    QVERIFY(manager.checkPermission("com.google.Chrome", false, record)); // others may run
    QCOMPARE(access->asked.size(), 2);
    QVERIFY(manager.browserPermissions().isEmpty()); // not asked yet: absent, not unknown

    access->answer(AutomationPermissionStatus::denied);
    QTRY_COMPARE(completed.size(), 2);
    QCOMPARE(manager.browserPermissions().value("org.chromium.Chromium"),
             AutomationPermissionStatus::denied);
    QCOMPARE(published.count(), 2);
    QVERIFY(manager.checksInFlight().isEmpty());

    // a new check replaces the stored answer
    QVERIFY(manager.checkPermission("org.chromium.Chromium", true));
    QCOMPARE(access->asked.last().first, "org.chromium.Chromium");
    QCOMPARE(access->asked.last().second, true);
    access->answer(AutomationPermissionStatus::granted);
    QTRY_COMPARE(manager.browserPermissions().value("org.chromium.Chromium"),
                 AutomationPermissionStatus::granted);
}

void TestPermissions::duplicateRequestIsSkipped() {
    auto access = std::make_shared<HeldAutomationAccess>();
    SettableWorkspace workspace;
    workspace.running = {"org.chromium.Chromium"};
    AutomationManager manager(access, workspace, std::make_shared<RecordingLauncher>(), 0ms);
    PrintCapture printed;

    manager.requestPermission(chromium());
    QTRY_COMPARE(access->asked.size(), 1);
    manager.requestPermission(chromium()); // pressed again while the browser still asks
    const QString skipped = "🔐 [Chromium] Step 2: a check is already running, request skipped";
    QTRY_VERIFY(printed.lines().contains(skipped));
    QCOMPARE(access->asked.size(), 1);

    access->answer(AutomationPermissionStatus::granted);
    QTRY_VERIFY(printed.lines().contains("🔐 [Chromium] Step 3: permission result = granted"));
    const QStringList request{
        "🔐 Requesting Automation permission for browser: Chromium (org.chromium.Chromium)",
        "🔐 [Chromium] Step 1: ensure app is running",
        "🔐 [Chromium] Step 2: calling AEDeterminePermissionToAutomateTarget(prompt=true)"};
    const QStringList ending{skipped, "🔐 [Chromium] Step 3: permission result = granted"};
    QCOMPARE(printed.lines(), request + request + ending);
    QCOMPARE(manager.browserPermissions().value("org.chromium.Chromium"),
             AutomationPermissionStatus::granted);
}

void TestPermissions::requestStartsTheBrowserFirst_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("launchFailure");
    QTest::addColumn<QString>("line");

    QTest::newRow("installed") << true << QString()
                               << "🔐 App launched for permission request: org.chromium.Chromium";
    QTest::newRow("launch fails")
        << true << "no such program"
        << "🔐 Failed to launch app org.chromium.Chromium: no such program";
    QTest::newRow("not installed")
        << false << QString() << "🔐 Failed to resolve app URL for bundleId: org.chromium.Chromium";
}

void TestPermissions::requestStartsTheBrowserFirst() {
    QFETCH(bool, installed);
    QFETCH(QString, launchFailure);
    QFETCH(QString, line);
    auto access = std::make_shared<HeldAutomationAccess>();
    auto launcher = std::make_shared<RecordingLauncher>();
    if (!launchFailure.isEmpty())
        launcher->failure = launchFailure;
    SettableWorkspace workspace;
    if (installed)
        workspace.installed.insert("org.chromium.Chromium", "/apps/chromium.desktop");
    AutomationManager manager(access, workspace, launcher, 0ms);
    PrintCapture printed;

    manager.requestPermission(chromium());
    // whatever became of the launch, the browser is asked (with its prompt) and answers
    QTRY_COMPARE(access->asked.size(), 1);
    QCOMPARE(access->asked.first().second, true);
    QCOMPARE(printed.lines().at(2), line);
    QCOMPARE(launcher->launched, installed ? QStringList{"/apps/chromium.desktop"} : QStringList{});
    access->answer(AutomationPermissionStatus::unknown);
    QTRY_COMPARE(manager.browserPermissions().value("org.chromium.Chromium",
                                                    AutomationPermissionStatus::granted),
                 AutomationPermissionStatus::unknown);

    // a running browser is not started again
    workspace.running.insert("org.chromium.Chromium");
    QCoro::waitFor(manager.ensureApplicationRunning("org.chromium.Chromium"));
    QCOMPARE(launcher->launched.size(), installed ? 1 : 0);
}

void TestPermissions::firefoxRequestAsksAgainWithoutStartingIt() {
    QCOMPARE(firefox().bundleId, std::optional<QString>("org.mozilla.firefox"));
    auto access = std::make_shared<HeldAutomationAccess>();
    auto launcher = std::make_shared<RecordingLauncher>();
    SettableWorkspace workspace;
    workspace.installed.insert("org.mozilla.firefox", "/apps/firefox-esr.desktop");
    AutomationManager manager(access, workspace, launcher, 0ms);
    PrintCapture printed;

    manager.requestPermission(firefox());
    // started by Orvane it would listen on no port: it is only asked again
    QTRY_COMPARE(access->asked.size(), 1);
    QCOMPARE(access->asked.first(), std::pair(QString("org.mozilla.firefox"), true));
    QVERIFY(launcher->launched.isEmpty());
    QCOMPARE(printed.lines().at(1), "🔐 [Firefox] Step 1: not started by Orvane (it must be "
                                    "started with a remote-debugging port)");
    access->answer(AutomationPermissionStatus::denied);
    QTRY_COMPARE(manager.browserPermissions().value("org.mozilla.firefox"),
                 AutomationPermissionStatus::denied);
}

void TestPermissions::browserWithoutBundleIdCannotBeRequested() {
    auto access = std::make_shared<HeldAutomationAccess>();
    SettableWorkspace workspace;
    AutomationManager manager(access, workspace, std::make_shared<RecordingLauncher>(), 0ms);
    PrintCapture printed;
    BrowserDefinition browser = chromium();
    browser.bundleId.reset();
    manager.requestPermission(browser);
    QVERIFY(printed.lines().isEmpty());
    QVERIFY(manager.checksInFlight().isEmpty());
}

void TestPermissions::execArguments_data() {
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("field codes dropped")
        << "/usr/bin/chromium %U" << QStringList{"/usr/bin/chromium"};
    QTest::newRow("quoted program and arguments")
        << R"("/opt/My Browser/browser" --flag="a b" %f)"
        << QStringList{"/opt/My Browser/browser", "--flag=a b"};
    QTest::newRow("escapes inside quotes") << R"(browser "say \"hi\"" "back\\slash")"
                                           << QStringList{"browser", "say \"hi\"", "back\\slash"};
    QTest::newRow("percent sign") << "browser --zoom=100%%"
                                  << QStringList{"browser", "--zoom=100%"};
    QTest::newRow("unterminated quote") << R"(browser "oops)" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestPermissions::execArguments() {
    QFETCH(QString, exec);
    QFETCH(QStringList, arguments);
    QCOMPARE(ApplicationLauncher::execArguments(exec), arguments);
}

void TestPermissions::requestWaitsForTheUsersAnswer_data() {
    QTest::addColumn<AutomationPermissionStatus>("answer");
    QTest::addColumn<QString>("reason");
    QTest::newRow("allowed") << AutomationPermissionStatus::granted << QString();
    QTest::newRow("declined") << AutomationPermissionStatus::denied
                              << "you declined Orvane's connection in Chromium";
}

// A request returns with the user's answer to the browser's question, and the rows see the
// question open meanwhile (unknown, asking) and the answer with its reason once given.
void TestPermissions::requestWaitsForTheUsersAnswer() {
    QFETCH(AutomationPermissionStatus, answer);
    QFETCH(QString, reason);
    auto access = std::make_shared<AskingAccess>();
    access->answer = answer;
    access->reason = reason;
    SettableWorkspace workspace;
    workspace.running.insert("org.chromium.Chromium");
    AutomationManager manager(access, workspace, nullptr, 0ms, nullptr, 10ms);
    std::optional<AutomationPermissionStatus> answered;
    QVERIFY(manager.checkPermission("org.chromium.Chromium", true,
                                    [&](AutomationPermissionStatus status) { answered = status; }));
    QTRY_VERIFY(manager.browserNotes().value("org.chromium.Chromium").askingUser);
    QCOMPARE(manager.browserPermissions().value("org.chromium.Chromium"),
             AutomationPermissionStatus::unknown);
    QTest::qWait(100);
    QVERIFY(!answered);                                               // still waiting for the user
    QVERIFY(!manager.checkPermission("org.chromium.Chromium", true)); // never a second question
    QCOMPARE(access->prompts, 1); // only the first look may ask the user

    access->asking = false; // the user answers
    QTRY_COMPARE(answered, std::optional(answer));
    QCOMPARE(manager.browserPermissions().value("org.chromium.Chromium"), answer);
    QCOMPARE(manager.browserNotes().value("org.chromium.Chromium"),
             (AutomationNote{false, reason}));
    QVERIFY(manager.checksInFlight().isEmpty());
}

// A check that finds the question open publishes it and looks again by itself until it is
// answered, so that the rows follow.
void TestPermissions::plainCheckFollowsTheAnswer() {
    auto access = std::make_shared<AskingAccess>();
    SettableWorkspace workspace;
    workspace.running.insert("org.chromium.Chromium");
    AutomationManager manager(access, workspace, nullptr, 0ms, nullptr, 10ms);
    QVERIFY(manager.checkPermission("org.chromium.Chromium", false));
    QTRY_VERIFY(manager.browserNotes().value("org.chromium.Chromium").askingUser);
    QTRY_VERIFY(access->queries >= 3); // looked at again, without asking the user
    QCOMPARE(access->prompts, 0);
    access->asking = false;
    QTRY_COMPARE(manager.browserPermissions().value("org.chromium.Chromium"),
                 AutomationPermissionStatus::granted);
    QVERIFY(!manager.browserNotes().value("org.chromium.Chromium").askingUser);
    // and then stops looking
    const int queries = access->queries;
    QTest::qWait(100);
    QCOMPARE(access->queries, queries);
}

QTEST_GUILESS_MAIN(TestPermissions)
#include "tst_permissions.moc"
