#include "Orvane/permissions/AccessibilityManager.h"
#include "Orvane/permissions/AccessibilityTrust.h"
#include "Orvane/permissions/ApplicationLauncher.h"
#include "Orvane/permissions/AutomationAccess.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/ui/onboarding/AccessibilityPermissionView.h"
#include "Orvane/ui/onboarding/BrowserPermissionRow.h"
#include "Orvane/ui/onboarding/BrowserPermissionsView.h"
#include "Orvane/ui/onboarding/OnboardingView.h"
#include "Orvane/ui/onboarding/RemoteDebuggingHelp.h"
#include "Orvane/ui/onboarding/SystemSymbol.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <qcoro/qcorotask.h>

namespace {

class SwitchableTrust final : public AccessibilityTrust {
public:
    bool trusted = false;
    bool isProcessTrusted() const override { return trusted; }
    void promptForTrust() override {}
};

// Browsers "installed" and "running" as a test says; nothing is looked up on this machine.
class ChosenWorkspace final : public Workspace {
public:
    QStringList installed;
    QStringList running;
    std::optional<QString> urlForApplication(const QString& bundleId) const override {
        if (!installed.contains(bundleId))
            return std::nullopt;
        return QStringLiteral("/usr/share/applications/") + bundleId + QStringLiteral(".desktop");
    }
    std::optional<QIcon> icon(const QString&) const override { return std::nullopt; }
    bool isApplicationRunning(const QString& bundleId) const override {
        return running.contains(bundleId);
    }
};

// What each browser answers; the questions asked are kept.
class ScriptedAccess final : public AutomationAccess {
public:
    QHash<QString, AutomationPermissionStatus> answers;
    QList<QPair<QString, bool>> asked;
    QCoro::Task<AutomationPermissionStatus> query(QString bundleId, bool prompt) override {
        asked << qMakePair(bundleId, prompt);
        co_return answers.value(bundleId, AutomationPermissionStatus::unknown);
    }
};

class NoLauncher final : public ApplicationLauncher {
public:
    std::optional<QString> launch(const QString&) override { return std::nullopt; }
};

const QString chrome = QStringLiteral("com.google.Chrome");
const QString chromium = QStringLiteral("org.chromium.Chromium");
const QString brave = QStringLiteral("com.brave.Browser");

QPushButton* button(QWidget* in, const QString& name) {
    for (QPushButton* candidate : in->findChildren<QPushButton*>(name)) {
        if (candidate->isVisibleTo(in))
            return candidate;
    }
    return nullptr;
}

} // namespace

// First launch and the permission screens, over real permission managers whose system answers
// a test chooses.
class TestOnboarding : public QObject {
    Q_OBJECT
private slots:
    void init();
    void grantingAccessibilityAdvancesOnce();
    void trustAtAppearanceDoesNotAdvance();
    void accessibilityPageButtons();
    void rowsShowTheirStates();
    void noBrowserInstalledSaysSoAndNextStillWorks();
    void permissionListUses_data();
    void permissionListUses();
    void copyPutsTheCommandOnTheClipboard();
    void screenshots();

private:
    OnboardingView::Collaborators collaborators();

    std::shared_ptr<SwitchableTrust> trust_;
    std::unique_ptr<AccessibilityManager> accessibility_;
    std::shared_ptr<ScriptedAccess> access_;
    ChosenWorkspace workspace_;
    std::unique_ptr<AutomationManager> automation_;
};

void TestOnboarding::init() {
    trust_ = std::make_shared<SwitchableTrust>();
    // polling is driven by the test (checkTrust), never by the clock
    accessibility_ = std::make_unique<AccessibilityManager>(trust_, std::chrono::hours(1));
    access_ = std::make_shared<ScriptedAccess>();
    workspace_.installed = {chrome, chromium, brave};
    workspace_.running = {chrome, chromium};
    automation_ = std::make_unique<AutomationManager>(
        access_, workspace_, std::make_shared<NoLauncher>(), std::chrono::milliseconds(0));
    QGuiApplication::clipboard()->clear();
}

OnboardingView::Collaborators TestOnboarding::collaborators() {
    return {*accessibility_, *automation_, workspace_, ShortcutRecorder::Backend{},
            *QGuiApplication::clipboard()};
}

void TestOnboarding::grantingAccessibilityAdvancesOnce() {
    OnboardingView onboarding(
        collaborators(), [] {}, [] {});
    onboarding.show();
    QTest::mouseClick(button(onboarding.page(OnboardingView::welcome), "getStarted"),
                      Qt::LeftButton);
    QCOMPARE(onboarding.currentTab(), int(OnboardingView::accessibility));
    QVERIFY(accessibility_->isPolling()); // the page started the poll when it appeared

    trust_->trusted = true;
    accessibility_->checkTrust(false);
    QCOMPARE(onboarding.currentTab(), int(OnboardingView::browsers));
    QVERIFY(onboarding.didAutoAdvanceFromAccessibility());

    // revoking and granting again moves nothing
    trust_->trusted = false;
    accessibility_->checkTrust(false);
    trust_->trusted = true;
    accessibility_->checkTrust(false);
    QCOMPARE(onboarding.currentTab(), int(OnboardingView::browsers));

    onboarding.setCurrentTab(OnboardingView::accessibility); // even back on the page
    trust_->trusted = false;
    accessibility_->checkTrust(false);
    trust_->trusted = true;
    accessibility_->checkTrust(false);
    QCOMPARE(onboarding.currentTab(), int(OnboardingView::accessibility));
}

void TestOnboarding::trustAtAppearanceDoesNotAdvance() {
    trust_->trusted = true;
    accessibility_->checkTrust(false);
    bool completed = false;
    OnboardingView onboarding(
        collaborators(), [] {}, [&] { completed = true; });
    onboarding.show();
    onboarding.setCurrentTab(OnboardingView::accessibility);
    QCoreApplication::processEvents();
    QCOMPARE(onboarding.currentTab(), int(OnboardingView::accessibility));
    // "Next" exists once trusted, and leads on without the automatic advance
    QWidget* page = onboarding.page(OnboardingView::accessibility);
    QTest::mouseClick(button(page, "next"), Qt::LeftButton);
    QCOMPARE(onboarding.currentTab(), int(OnboardingView::browsers));
    QTest::mouseClick(button(onboarding.page(OnboardingView::browsers), "primaryAction"),
                      Qt::LeftButton);
    QCOMPARE(onboarding.currentTab(), int(OnboardingView::hotkey));
    QVERIFY(!completed);
    QTest::mouseClick(button(onboarding.page(OnboardingView::hotkey), "finishSetup"),
                      Qt::LeftButton);
    QVERIFY(completed);
}

void TestOnboarding::accessibilityPageButtons() {
    int requests = 0, continues = 0, quits = 0;
    AccessibilityPermissionView page(
        *accessibility_, [&] { ++requests; }, [&] { ++continues; });
    page.setQuitAction([&] { ++quits; });
    page.show();
    QVERIFY(!button(&page, "next"));
    QCOMPARE(page.findChild<QLabel*>("title")->text(),
             QStringLiteral("Accessibility Access Required"));
    QCOMPARE(page.findChild<QLabel*>("status")->text(),
             QStringLiteral("Status: Access not granted"));
    QVERIFY(page.findChild<QLabel*>("body")->text().contains(QStringLiteral("X11")));
    QTest::mouseClick(button(&page, "requestAccess"), Qt::LeftButton);
    QTest::mouseClick(button(&page, "quit"), Qt::LeftButton);
    QCOMPARE(requests, 1);
    QCOMPARE(quits, 1);

    trust_->trusted = true;
    accessibility_->checkTrust(false);
    QCOMPARE(page.findChild<QLabel*>("title")->text(), QStringLiteral("Access Granted!"));
    QCOMPARE(page.findChild<QLabel*>("status")->text(), QStringLiteral("Status: Access granted"));
    QVERIFY(!button(&page, "requestAccess"));
    QVERIFY(!button(&page, "quit"));
    QTest::mouseClick(button(&page, "next"), Qt::LeftButton);
    QCOMPARE(continues, 1);
}

void TestOnboarding::rowsShowTheirStates() {
    access_->answers = {{chrome, AutomationPermissionStatus::granted},
                        {chromium, AutomationPermissionStatus::denied}};
    BrowserPermissionsView view(*automation_, workspace_, *QGuiApplication::clipboard(),
                                BrowserPermissionsView::onboardingUse, [] {});
    view.show();
    // catalogue order, installed ones only; brave is installed but not running: never asked
    QCOMPARE(view.rows().size(), 3);
    QTRY_COMPARE(view.rows()[0]->statusText(), QStringLiteral("Access granted"));
    QCOMPARE(view.rows()[0]->browser().bundleId, chrome);
    QCOMPARE(view.rows()[1]->browser().bundleId, chromium);
    QCOMPARE(view.rows()[1]->statusText(), QStringLiteral("Access denied"));
    QCOMPARE(view.rows()[2]->browser().bundleId, brave);
    QCOMPARE(view.rows()[2]->statusText(), QStringLiteral("Access needed"));
    for (const auto& [bundleId, prompt] : access_->asked)
        QVERIFY2(!prompt && bundleId != brave, qPrintable(bundleId));
    // a granted row has nothing to request and no help; the others have both
    QVERIFY(!button(view.rows()[0], "request"));
    QVERIFY(!view.rows()[0]->findChild<QLabel*>("launchCommand")->isVisibleTo(view.rows()[0]));
    QVERIFY(view.rows()[1]->findChild<QLabel*>("launchCommand")->isVisibleTo(view.rows()[1]));
    QCOMPARE(button(&view, "primaryAction")->property("tint").toString(),
             SymbolColors::accent().name());

    // "Request" asks the browser with its prompt; granted, the row and the tint follow
    access_->answers[brave] = AutomationPermissionStatus::granted;
    access_->answers[chromium] = AutomationPermissionStatus::granted;
    QTest::mouseClick(button(view.rows()[2], "request"), Qt::LeftButton);
    QTRY_COMPARE(view.rows()[2]->statusText(), QStringLiteral("Access granted"));
    QVERIFY(access_->asked.contains(qMakePair(brave, true)));
    QTest::mouseClick(button(view.rows()[1], "request"), Qt::LeftButton);
    QTRY_VERIFY(view.allInstalledBrowsersGranted());
    QCOMPARE(button(&view, "primaryAction")->property("tint").toString(),
             SymbolColors::green().name());
}

void TestOnboarding::noBrowserInstalledSaysSoAndNextStillWorks() {
    workspace_.installed.clear();
    int next = 0;
    BrowserPermissionsView view(*automation_, workspace_, *QGuiApplication::clipboard(),
                                BrowserPermissionsView::onboardingUse, [&] { ++next; });
    QVERIFY(!view.hasCheckedInstalledBrowsers());
    view.show();
    QVERIFY(view.hasCheckedInstalledBrowsers());
    QVERIFY(!view.findChild<QWidget*>("checkingInstalledBrowsers")->isVisible());
    QVERIFY(view.findChild<QLabel*>("noBrowserFound")->isVisible());
    QVERIFY(!view.allInstalledBrowsersGranted());
    QCOMPARE(button(&view, "primaryAction")->property("tint").toString(),
             SymbolColors::accent().name());
    QTest::mouseClick(button(&view, "primaryAction"), Qt::LeftButton);
    QCOMPARE(next, 1);
    QVERIFY(view.findChild<QLabel*>("supportedBrowsers")
                ->text()
                .startsWith(QStringLiteral("Supported browsers: Safari, Chrome, ")));
}

void TestOnboarding::permissionListUses_data() {
    QTest::addColumn<bool>("settingsPane");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<bool>("hint");
    QTest::newRow("onboarding") << false << "Browser Permissions"
                                << "Next" << true;
    QTest::newRow("settings pane") << true << "Browser Access Required"
                                   << "" << false;
}

void TestOnboarding::permissionListUses() {
    QFETCH(bool, settingsPane);
    QFETCH(QString, title);
    QFETCH(QString, primary);
    QFETCH(bool, hint);
    BrowserPermissionsView view(*automation_, workspace_, *QGuiApplication::clipboard(),
                                settingsPane ? BrowserPermissionsView::settingsPaneUse
                                             : BrowserPermissionsView::onboardingUse,
                                [] {});
    view.show();
    QCOMPARE(view.findChild<QLabel*>("title")->text(), title);
    QPushButton* action = button(&view, "primaryAction");
    QCOMPARE(action ? action->text() : QString(), primary);
    QCOMPARE(view.findChild<QLabel*>("settingsHint") != nullptr, hint);
}

void TestOnboarding::copyPutsTheCommandOnTheClipboard() {
    BrowserPermissionsView view(*automation_, workspace_, *QGuiApplication::clipboard(),
                                BrowserPermissionsView::settingsPaneUse, [] {});
    view.show();
    QClipboard* clipboard = QGuiApplication::clipboard();
    view.findChild<QToolButton*>("resetHelpToggle")->click();
    QPushButton* copy = button(&view, "copyResetCommand");
    // the opened help is laid out on the next turn of the event loop; the settings window grows
    // to fit its pane, as the view does here
    QTRY_VERIFY(copy->isVisible());
    view.resize(view.sizeHint());
    QTRY_VERIFY(!copy->size().isEmpty());
    QTest::mouseClick(copy, Qt::LeftButton);
    // the first installed browser (Chrome) started with a debugging port and its own profile
    QCOMPARE(clipboard->text(),
             QStringLiteral("google-chrome --remote-debugging-port=0 "
                            "--user-data-dir=$HOME/.config/google-chrome-orvane"));
    QCOMPARE(view.findChild<QLabel*>("resetCommand")->text(), clipboard->text());
    QTest::mouseClick(button(view.rows()[1], "copyLaunchCommand"), Qt::LeftButton);
    QCOMPARE(clipboard->text(), RemoteDebuggingHelp::launchCommand(view.rows()[1]->browser()));
    QVERIFY(clipboard->text().startsWith(QStringLiteral("chromium --remote-debugging-port=0 ")));
}

void TestOnboarding::screenshots() {
    access_->answers = {{chrome, AutomationPermissionStatus::granted},
                        {chromium, AutomationPermissionStatus::denied}};
    OnboardingView onboarding(
        collaborators(), [] {}, [] {});
    onboarding.show();
    const auto save = [&](const QString& name) {
        QApplication::processEvents();
        const QString path =
            QDir::current().filePath(QStringLiteral("screenshot-onboarding-%1.png").arg(name));
        QVERIFY(onboarding.grab().save(path));
        qInfo("saved %s", qPrintable(path));
    };
    const auto settle = [&](int tab) {
        onboarding.setCurrentTab(tab);
        QTRY_COMPARE(onboarding.page(tab)->pos(), QPoint(0, 0)); // the slide has finished
    };
    save(QStringLiteral("0-welcome"));
    settle(OnboardingView::accessibility);
    save(QStringLiteral("1-accessibility"));
    trust_->trusted = true;
    accessibility_->checkTrust(false); // advances to the browsers
    QTRY_COMPARE(onboarding.page(OnboardingView::browsers)->pos(), QPoint(0, 0));
    QTRY_COMPARE(qobject_cast<BrowserPermissionsView*>(onboarding.page(OnboardingView::browsers))
                     ->rows()[1]
                     ->statusText(),
                 QStringLiteral("Access denied"));
    save(QStringLiteral("2-browsers"));
    settle(OnboardingView::hotkey);
    save(QStringLiteral("3-hotkey"));
    settle(OnboardingView::accessibility);
    save(QStringLiteral("1-accessibility-granted"));
}

QTEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
