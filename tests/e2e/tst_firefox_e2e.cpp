// The Firefox provider against real headless Firefox ESR: provider -> WebDriver BiDi, and the
// Automation status asked over the providers' own sessions. Orvane's side sees only the browsers
// this test started (each on a session bus, as on a desktop), whatever else runs on the machine.
// Firefox ESR must be installed (scripts/packages.txt); a missing one fails the test.
#include "../permissions/PublishedCheck.h"
#include "../support/TabTitles.h"
#include "ChromiumProcess.h"
#include "FirefoxProcess.h"
#include "ProcessView.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/permissions/ApplicationLauncher.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/permissions/BrowserAutomationAccess.h"
#include "Orvane/platform/LinuxWorkspace.h"
#include "Orvane/platform/bidi/BiDiBrowser.h"
#include "Orvane/platform/bidi/BiDiConnection.h"
#include "Orvane/platform/devtools/LinuxScriptRunner.h"
#include "Orvane/providers/FirefoxBrowserProvider.h"
#include "Orvane/scripting/AppleScriptExecutor.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/Clock.h"
#include "Orvane/support/Print.h"
#include "Orvane/tabs/BrowserTabsManager.h"

#include <QLoggingCategory>
#include <QtTest>
#include <qcoro/qcorotask.h>

namespace {
const BrowserDefinition& firefoxRow() {
    return BrowserDefinition::supportedBrowsers().at(14);
}

// The instances of a Firefox-family browser among this test's processes.
std::shared_ptr<BiDiBrowser> testBrowser(const BrowserDefinition& row) {
    return std::make_shared<BiDiBrowser>(row.name, row.bundleId.value_or(QString()),
                                         ProcessView::ofThisTest().root());
}

// Orvane's side: the real provider over a process table of this test's browsers. Its session is
// the only one the browser allows, so the test's own steps go through it too.
struct Orvane {
    Orvane()
        : browser(testBrowser(firefoxRow()))
        , provider(firefoxRow(), {}, browser) {}

    QList<BrowserTab> list() { return QCoro::waitFor(provider.fetchTabs()); }
    BiDiConnection& session(qint64 pid) {
        QCoro::waitFor(browser->refresh());
        BiDiConnection* connection = browser->connection(pid);
        if (!connection)
            qFatal("Firefox %lld has no endpoint Orvane accepts", pid);
        return *connection;
    }
    BiDiBrowser::Access access() { return QCoro::waitFor(browser->access(QDeadlineTimer(10000))); }

    std::shared_ptr<BiDiBrowser> browser;
    FirefoxBrowserProvider provider;
};

// Automation statuses as the application asks them: one access over the providers' own
// connections, published by the manager.
struct Automation {
    Automation(AppleScriptExecutor& executor, std::shared_ptr<LinuxScriptRunner> runner,
               BrowserAutomationAccess::BiDiBrowsers bidiBrowsers)
        : manager(std::make_shared<BrowserAutomationAccess>(executor, std::move(runner),
                                                            std::move(bidiBrowsers)),
                  workspace, ApplicationLauncher::system(), std::chrono::milliseconds(0)) {}

    std::optional<AutomationPermissionStatus> check(const QString& bundleId, bool prompt) {
        return publishedCheck(manager, bundleId, prompt);
    }

    LinuxWorkspace workspace{LinuxWorkspace::defaultDataDirs(), ProcessView::ofThisTest().root()};
    AutomationManager manager;
};

const QString firefoxId = "org.mozilla.firefox";
const QString chromiumId = "org.chromium.Chromium";
} // namespace

class TestFirefoxEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listing();
    void activation();
    void nativeClose();
    void closingAGoneTabClosesNothing();
    void theNextRunGetsInOnceTheSessionEnded();
    void managerMergesChromiumAndFirefox();
    void firefoxWithoutRemoteDebuggingIsDenied();

private:
    std::unique_ptr<FirefoxProcess> firefox_;
    std::unique_ptr<Orvane> orvane_;
    QString alpha_, beta_, pipes_, gamma_;
};

void TestFirefoxEndToEnd::initTestCase() {
    QLoggingCategory::setFilterRules("com.orvane.AppleScript.critical=false");
    QVERIFY2(QFile::exists("/usr/bin/firefox-esr"), "Firefox ESR is not installed");
    firefox_ = std::make_unique<FirefoxProcess>();
    QVERIFY2(firefox_->start(), qPrintable(firefox_->error()));
    orvane_ = std::make_unique<Orvane>();
    BiDiConnection& session = orvane_->session(firefox_->pid());
    alpha_ = FirefoxSteps::openTab(session, pageWithTitle("Alpha"));
    beta_ = FirefoxSteps::openTab(session, pageWithTitle("Beta"));
    pipes_ = FirefoxSteps::openTab(session, pageWithTitle("Pipes") + "?a||b");
    gamma_ = FirefoxSteps::openTab(session, pageWithTitle("Gamma"), /*newWindow*/ true);
    QVERIFY(!alpha_.isEmpty() && !beta_.isEmpty() && !pipes_.isEmpty() && !gamma_.isEmpty());
}

void TestFirefoxEndToEnd::listing() {
    const QList<BrowserTab> tabs = orvane_->list();
    QCOMPARE(tabs.size(), 5); // the start page, Alpha, Beta, Pipes; Gamma in its own window
    const auto alpha = findTab(tabs, "Alpha");
    const auto beta = findTab(tabs, "Beta");
    const auto pipes = findTab(tabs, "Pipes");
    const auto gamma = findTab(tabs, "Gamma");
    QVERIFY(alpha && beta && pipes && gamma);
    QCOMPARE(alpha->url, pageWithTitle("Alpha"));
    QCOMPARE(pipes->url, pageWithTitle("Pipes") + "?a||b"); // separators mean nothing here
    QCOMPARE(alpha->nativeTabId, alpha_);
    QCOMPARE(gamma->nativeTabId, gamma_);
    // tab-strip order within a window; the browser's window order while Orvane raised none
    QCOMPARE(alpha->windowId, beta->windowId);
    QCOMPARE(alpha->tabIndex + 1, beta->tabIndex);
    QCOMPARE(beta->tabIndex + 1, pipes->tabIndex);
    QCOMPARE(tabs.first().url, QString("about:blank"));
    QCOMPARE(alpha->windowIndex, 1);
    QVERIFY(gamma->windowId != alpha->windowId);
    QCOMPARE(gamma->windowIndex, 2);
    QCOMPARE(gamma->tabIndex, 1);
    QCOMPARE(tabs.last(), *gamma);
    // listed again: the same records
    QCOMPARE(orvane_->list(), tabs);
    QCOMPARE(orvane_->access(), BiDiBrowser::Access::granted);
}

void TestFirefoxEndToEnd::activation() {
    BiDiConnection& session = orvane_->session(firefox_->pid());
    const auto alpha = findTab(orvane_->list(), "Alpha");
    QVERIFY(alpha);
    QVERIFY(!FirefoxSteps::isSelected(session, alpha_));
    QCoro::waitFor(orvane_->provider.activate(*alpha));
    QVERIFY(FirefoxSteps::isSelected(session, alpha_));
    QVERIFY(!FirefoxSteps::isSelected(session, beta_));
    // the window Orvane raised last comes first
    QCoro::waitFor(orvane_->provider.activate(*findTab(orvane_->list(), "Gamma")));
    const QList<BrowserTab> tabs = orvane_->list();
    QCOMPARE(tabs.first().title, QString("Gamma"));
    QCOMPARE(findTab(tabs, "Gamma")->windowIndex, 1);
    QCOMPARE(findTab(tabs, "Alpha")->windowIndex, 2);
}

void TestFirefoxEndToEnd::nativeClose() {
    BiDiConnection& session = orvane_->session(firefox_->pid());
    const QString doomed = FirefoxSteps::openTab(session, pageWithTitle("Doomed"));
    const QList<BrowserTab> before = orvane_->list();
    const auto listed = findTab(before, "Doomed");
    QVERIFY(listed);
    // a tab opened before it moves every later position: the id still finds it
    FirefoxSteps::openTab(session, pageWithTitle("Newcomer"));
    const TabCloseResult result = QCoro::waitFor(orvane_->provider.close(*listed));
    QCOMPARE(result.kind(), TabCloseResult::Kind::closed);
    QCOMPARE(*result.verification(), TabCloseVerification::nativeId);
    const QList<BrowserTab> after = orvane_->list();
    QVERIFY(!findTab(after, "Doomed"));
    QVERIFY(findTab(after, "Newcomer"));
    QCOMPARE(after.size(), before.size()); // one opened, exactly that one closed
}

void TestFirefoxEndToEnd::closingAGoneTabClosesNothing() {
    BiDiConnection& session = orvane_->session(firefox_->pid());
    const QString context = FirefoxSteps::openTab(session, pageWithTitle("Gone"));
    const auto listed = findTab(orvane_->list(), "Gone");
    QVERIFY(listed);
    QVERIFY(FirefoxSteps::closeTab(session, context)); // closed behind Orvane's back
    const qsizetype count = orvane_->list().size();
    QCOMPARE(QCoro::waitFor(orvane_->provider.close(*listed)), TabCloseResult::tabNotFound());
    QCOMPARE(orvane_->list().size(), count);
}

void TestFirefoxEndToEnd::theNextRunGetsInOnceTheSessionEnded() {
    QCOMPARE(orvane_->access(), BiDiBrowser::Access::granted); // holds the only session
    // the application's last step, over its providers (which it never destroys)
    std::unique_ptr<Orvane> first = std::move(orvane_);
    std::vector<std::unique_ptr<BrowserProvider>> providers;
    providers.push_back(std::make_unique<FirefoxBrowserProvider>(
        firefoxRow(), ProviderEnvironment{}, first->browser));
    FirefoxBrowserProvider::endSessions(providers);
    // Orvane's next run: Firefox lets it in
    orvane_ = std::make_unique<Orvane>();
    QCOMPARE(orvane_->access(), BiDiBrowser::Access::granted);
    QVERIFY(findTab(orvane_->list(), "Alpha"));
}

void TestFirefoxEndToEnd::managerMergesChromiumAndFirefox() {
    orvane_.reset(); // the manager's own Firefox provider needs the browser's only session
    ChromiumProcess chromium;
    QVERIFY2(chromium.start(), qPrintable(chromium.error()));
    chromium.openTab(pageWithTitle("Chromium page"));
    const QString processes = ProcessView::ofThisTest().root();
    auto runner = std::make_shared<LinuxScriptRunner>(
        QList<LinuxScriptRunner::Browser>{{"org.chromium.Chromium", "Chromium"}}, processes);
    AppleScriptExecutor executor(runner);
    LinuxWorkspace workspace(LinuxWorkspace::defaultDataDirs(), processes);
    ProviderEnvironment environment;
    environment.executor = &executor;
    environment.workspace = &workspace;
    Analytics analytics;
    // the catalogue's providers, the Firefox family's over this test's processes too
    auto providers = BrowserTabsManager::catalogueProviders(environment);
    for (std::unique_ptr<BrowserProvider>& provider : providers) {
        const BrowserDefinition row = provider->definition();
        if (row.engine == BrowserEngine::firefox)
            provider = std::make_unique<FirefoxBrowserProvider>(row, environment, testBrowser(row));
    }
    BrowserTabsManager manager(std::move(providers), Clock::system(), analytics, {});
    QList<BrowserTab> tabs;
    QTRY_VERIFY_WITH_TIMEOUT((tabs = QCoro::waitFor(manager.refreshTabs()),
                              findTab(tabs, "Chromium page") && findTab(tabs, "Alpha")),
                             20000);
    // catalogue order: every Chromium tab before every Firefox tab
    const qsizetype lastChromium = titles(tabs).indexOf("Chromium page");
    QCOMPARE(tabs.at(lastChromium).browserName, QString("Chromium"));
    for (qsizetype i = 0; i < tabs.size(); ++i)
        QCOMPARE(tabs[i].browserName, i <= lastChromium ? QString("Chromium") : QString("Firefox"));
    QVERIFY(tabs.size() > lastChromium + 4);

    // one access answers for both engines, each over the connection its tabs go through
    Automation automation(executor, runner, [&manager](const QString& bundleId) {
        return FirefoxBrowserProvider::browserOf(manager.providers(), bundleId);
    });
    QCOMPARE(automation.check(firefoxId, false),
             std::optional(AutomationPermissionStatus::granted));
    QCOMPARE(automation.check(chromiumId, false),
             std::optional(AutomationPermissionStatus::granted));
    QCOMPARE(automation.check(firefoxId, true), std::optional(AutomationPermissionStatus::granted));
    // the browser allows one session: asking did not take the listing's away
    tabs = QCoro::waitFor(manager.refreshTabs());
    QVERIFY(findTab(tabs, "Alpha"));

    // a Firefox that quits between listings disappears; Chromium stays
    firefox_->kill();
    tabs = QCoro::waitFor(manager.refreshTabs());
    QVERIFY(findTab(tabs, "Chromium page"));
    for (const BrowserTab& tab : tabs)
        QCOMPARE(tab.browserName, QString("Chromium"));
    QCOMPARE(automation.check(firefoxId, true), std::optional(AutomationPermissionStatus::unknown));
    QCOMPARE(automation.check(chromiumId, false),
             std::optional(AutomationPermissionStatus::granted));
}

void TestFirefoxEndToEnd::firefoxWithoutRemoteDebuggingIsDenied() {
    firefox_->kill();
    FirefoxProcess plain(/*remoteDebugging*/ false);
    QVERIFY2(plain.start(), qPrintable(plain.error()));
    Orvane orvane;
    PrintCapture printed;
    QVERIFY(orvane.list().isEmpty());
    QCOMPARE(printed.lines(),
             QStringList{"Error loading tabs for Firefox: Firefox has no reachable WebDriver BiDi "
                         "endpoint (remote debugging is off)"});
    QCOMPARE(orvane.access(), BiDiBrowser::Access::denied);
    AppleScriptExecutor executor;
    Automation automation(executor, nullptr, [&orvane](const QString& bundleId) {
        return bundleId == firefoxId ? orvane.browser : nullptr;
    });
    QCOMPARE(automation.check(firefoxId, false), std::optional(AutomationPermissionStatus::denied));
    plain.kill();
    QCOMPARE(orvane.access(), BiDiBrowser::Access::notRunning);
    QCOMPARE(automation.check(firefoxId, true), std::optional(AutomationPermissionStatus::unknown));
}

QTEST_GUILESS_MAIN(TestFirefoxEndToEnd)
#include "tst_firefox_e2e.moc"
