// Automation access against real headless Chromium: granted while its DevTools connection
// opens, denied for a Chromium running without remote debugging, unknown once it has stopped.
// Orvane's side sees only the browsers this test started, whatever else runs on the machine.
// Chromium must be installed (the Makefile installs it); a missing one fails the test.
#include "ChromiumProcess.h"
#include "ProcessView.h"
#include "PublishedCheck.h"

#include "Orvane/permissions/ApplicationLauncher.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/permissions/BrowserAutomationAccess.h"
#include "Orvane/platform/LinuxWorkspace.h"
#include "Orvane/platform/devtools/LinuxScriptRunner.h"
#include "Orvane/scripting/AppleScriptExecutor.h"

#include <QLoggingCategory>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
const QString chromiumId = "org.chromium.Chromium";

// Orvane's side: the script runner over a process table of this test's browsers and the manager
// asking it.
struct Orvane {
    QString processes = ProcessView::ofThisTest().root();
    std::shared_ptr<LinuxScriptRunner> runner = std::make_shared<LinuxScriptRunner>(
        QList<LinuxScriptRunner::Browser>{{chromiumId, "Chromium"}}, processes);
    AppleScriptExecutor executor{runner};
    LinuxWorkspace workspace{LinuxWorkspace::defaultDataDirs(), processes};
    AutomationManager manager{std::make_shared<BrowserAutomationAccess>(executor, runner, nullptr),
                              workspace, ApplicationLauncher::system(), 0ms};

    AutomationPermissionStatus status(bool prompt) {
        return QCoro::waitFor(manager.determinePermissionStatus(chromiumId, prompt));
    }
    std::optional<AutomationPermissionStatus> check(bool prompt) {
        return publishedCheck(manager, chromiumId, prompt);
    }
};
} // namespace

class TestAutomationChromium : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void grantedThenUnknownOnceStopped();
    void withoutRemoteDebuggingDenied();
};

void TestAutomationChromium::initTestCase() {
    QLoggingCategory::setFilterRules("com.orvane.AppleScript.critical=false");
    QVERIFY2(QFile::exists("/usr/bin/chromium"), "Chromium is not installed");
}

void TestAutomationChromium::grantedThenUnknownOnceStopped() {
    Orvane orvane;
    QCOMPARE(orvane.status(false), AutomationPermissionStatus::unknown); // not running yet
    ChromiumProcess browser;
    QVERIFY2(browser.start(), qPrintable(browser.error()));
    QTRY_VERIFY_WITH_TIMEOUT(orvane.workspace.isApplicationRunning(chromiumId), 10000);

    QCOMPARE(orvane.check(false), std::optional(AutomationPermissionStatus::granted));
    QCOMPARE(orvane.manager.browserPermissions().value(chromiumId),
             AutomationPermissionStatus::granted);
    QCOMPARE(orvane.check(true), std::optional(AutomationPermissionStatus::granted));

    browser.kill();
    QTRY_VERIFY_WITH_TIMEOUT(!orvane.workspace.isApplicationRunning(chromiumId), 10000);
    QCOMPARE(orvane.check(false), std::optional(AutomationPermissionStatus::unknown));
    QCOMPARE(orvane.status(true), AutomationPermissionStatus::unknown); // asked: not running
}

void TestAutomationChromium::withoutRemoteDebuggingDenied() {
    Orvane orvane;
    ChromiumProcess browser(/*remoteDebugging*/ false);
    QVERIFY2(browser.start(), qPrintable(browser.error()));
    QTRY_VERIFY_WITH_TIMEOUT(orvane.workspace.isApplicationRunning(chromiumId), 10000);
    QCOMPARE(orvane.check(false), std::optional(AutomationPermissionStatus::denied));
    QCOMPARE(orvane.check(true), std::optional(AutomationPermissionStatus::denied));
}

QTEST_GUILESS_MAIN(TestAutomationChromium)
#include "tst_automation_chromium.moc"
