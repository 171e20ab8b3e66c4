#include "Orvane/permissions/AccessibilityManager.h"
#include "Orvane/permissions/AccessibilityTrust.h"
#include "Orvane/permissions/ApplicationLauncher.h"
#include "Orvane/permissions/AutomationAccess.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/platform/GlobalHotkey.h"
#include "Orvane/platform/LinuxApplications.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/ui/onboarding/AccessibilityPermissionView.h"
#include "Orvane/ui/onboarding/BrowserPermissionRow.h"
#include "Orvane/ui/onboarding/BrowserPermissionsView.h"
#include "Orvane/ui/onboarding/HotkeyRecorderBackend.h"
#include "Orvane/ui/onboarding/OnboardingView.h"
#include "Orvane/ui/onboarding/RemoteDebuggingHelp.h"
#include "Orvane/ui/onboarding/SystemSymbol.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <qcoro/qcorotask.h>

namespace {

// The slide to this page has finished: it is in place, and no other page shows.
bool onlyPageShown(OnboardingView& onboarding, int tab) {
    for (int index = OnboardingView::welcome; index <= OnboardingView::hotkey; ++index) {
        if (onboarding.page(index)->isVisible() != (index == tab))
            return false;
    }
    return onboarding.page(tab)->pos() == QPoint(0, 0);
}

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
    QHash<QString, QString> entries; // desktop entries found, where not the browser's usual one
    std::optional<QString> urlForApplication(const QString& bundleId) const override {
        if (!installed.contains(bundleId))
            return std::nullopt;
        const LinuxApplication* application = linuxApplication(bundleId);
        const QString usual =
            application ? application->desktopIds.first() : bundleId + QStringLiteral(".desktop");
        return entries.value(bundleId, QStringLiteral("/usr/share/applications/") + usual);
    }
    std::optional<QIcon> icon(const QString&) const override { return std::nullopt; }
    bool isApplicationRunning(const QString& bundleId) const override {
        return running.contains(bundleId);
    }
};

// What each browser answers, with its note; the questions asked are kept.
class ScriptedAccess final : public AutomationAccess {
public:
    QHash<QString, AutomationPermissionStatus> answers;
    QHash<QString, AutomationNote> notes;
    QList<QPair<QString, bool>> asked;
    QCoro::Task<AutomationPermissionStatus> query(QString bundleId, bool prompt) override {
        asked << qMakePair(bundleId, prompt);
        co_return answers.value(bundleId, AutomationPermissionStatus::unknown);
    }
    AutomationNote note(const QString& bundleId) const override { return notes.value(bundleId); }
};

class NoLauncher final : public ApplicationLauncher {
public:
    std::optional<QString> launch(const QString&) override { return std::nullopt; }
};

const QString chrome = QStringLiteral("com.google.Chrome");
const QString chromium = QStringLiteral("org.chromium.Chromium");
const QString brave = QStringLiteral("com.brave.Browser");
const QString firefox = QStringLiteral("org.mozilla.firefox");

const BrowserDefinition& catalogueRow(const QString& bundleId) {
    for (const BrowserDefinition& browser : BrowserDefinition::supportedBrowsers()) {
        if (browser.bundleId == bundleId)
            return browser;
    }
    qFatal("no catalogue row %s", qPrintable(bundleId));
}

QLabel* visibleLabel(QWidget* in, const QString& name) {
    auto* found = in->findChild<QLabel*>(name);
    return found && found->isVisibleTo(in) ? found : nullptr;
}

// Runs a command line the way a user pastes it into a terminal, with HOME at `home`.
bool runInShell(const QString& command, const QString& home) {
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    return shell.waitForFinished(20000) && shell.exitStatus() == QProcess::NormalExit &&
           shell.exitCode() == 0;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QPushButton* button(QWidget* in, const QString& name) {
    for (QPushButton* candidate : in->findChildren<QPushButton*>(name)) {
        if (candidate->isVisibleTo(in))
            return candidate;
    }
    return nullptr;
}

// Whether a label or button of `in` that the user can see reads `text` (in part).
bool showsText(QWidget* in, const QString& text) {
    for (QLabel* label : in->findChildren<QLabel*>()) {
        if (label->isVisibleTo(in) && label->text().contains(text))
            return true;
    }
    for (QAbstractButton* candidate : in->findChildren<QAbstractButton*>()) {
        if (candidate->isVisibleTo(in) && candidate->text().contains(text))
            return true;
    }
    return false;
}

// The X server's answer to grabs, as the test chooses it.
class HeldShortcuts final : public GlobalHotkey::Grabber {
public:
    bool grab(const QString&, QKeyCombination shortcut) override {
        return !heldElsewhere.contains(shortcut);
    }
    void release(const QString&) override {}
    QList<QKeyCombination> heldElsewhere;
};

} // namespace

// First launch and the permission screens, over real permission managers whose system answers
// a test chooses.
class TestOnboarding : public QObject {
    Q_OBJECT
private slots:
    void init();
    void grantingAccessibilityAdvancesOnce();
    void trustAtAppearanceDoesNotAdvance();
    void slideCutShortLeavesNoPageBehind();
    void accessibilityPageButtons();
    void rowsShowTheirStates();
    void noBrowserInstalledSaysSoAndNextStillWorks();
    void permissionListUses_data();
    void permissionListUses();
    void copyPutsTheCommandOnTheClipboard();
    void launchCommands_data();
    void launchCommands();
    void desktopEntryCommandAddsThePortOnce();
    void firefoxRowSaysHowToStartIt();
    void hotkeyPageShowsTheShortcutFromTheStart();
    void screenshots();
    void firefoxRowScreenshots();
    void rowsSayWhatStandsInTheWay();

private:
    OnboardingView::Collaborators collaborators();
    // The hotkey facility as the application has it at launch: the default registered.
    void useHotkeys(QList<QKeyCombination> heldElsewhere);

    std::shared_ptr<SwitchableTrust> trust_;
    std::unique_ptr<AccessibilityManager> accessibility_;
    std::shared_ptr<ScriptedAccess> access_;
    ChosenWorkspace workspace_;
    std::unique_ptr<AutomationManager> automation_;
    QTemporaryDir hotkeyDir_;
    std::unique_ptr<GlobalHotkey> hotkeys_;
};

void TestOnboarding::init() {
    hotkeys_.reset();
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
    return {*accessibility_, *automation_, workspace_,
            hotkeys_ ? HotkeyRecorderBackend::forHotkey(*hotkeys_) : ShortcutRecorder::Backend{},
            *QGuiApplication::clipboard()};
}

void TestOnboarding::useHotkeys(QList<QKeyCombination> heldElsewhere) {
    auto grabber = std::make_unique<HeldShortcuts>();
    grabber->heldElsewhere = std::move(heldElsewhere);
    hotkeys_ = std::make_unique<GlobalHotkey>(
        hotkeyDir_.filePath(QStringLiteral("hotkeys-%1.ini").arg(quintptr(grabber.get()))),
        std::move(grabber));
    hotkeys_->registerHotkey(QLatin1String(HotkeyRecorderBackend::hotkeyName),
                             HotkeyRecorderBackend::defaultShortcut);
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

// Granting access while the welcome page is still sliding out starts the next slide at once:
// the welcome page must not stay up behind the two pages of that slide, nor after it.
void TestOnboarding::slideCutShortLeavesNoPageBehind() {
    OnboardingView onboarding(
        collaborators(), [] {}, [] {});
    onboarding.show();
    onboarding.setCurrentTab(OnboardingView::accessibility);
    onboarding.setCurrentTab(OnboardingView::browsers);
    QVERIFY(!onboarding.page(OnboardingView::welcome)->isVisible());
    QTRY_VERIFY(onlyPageShown(onboarding, OnboardingView::browsers));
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

void TestOnboarding::launchCommands_data() {
    QTest::addColumn<QString>("bundleId");
    QTest::addColumn<QString>("desktopEntry"); // where the workspace found it
    QTest::addColumn<QString>("launch");
    QTest::addColumn<QString>("entrySource"); // what the desktop-entry command copies; none: ""
    QTest::addColumn<QString>("entryTarget");

    QTest::newRow("Debian's Firefox ESR")
        << firefox << "/usr/share/applications/firefox-esr.desktop"
        << "firefox-esr --remote-debugging-port=0"
        << "/usr/share/applications/firefox-esr.desktop"
        << "~/.local/share/applications/firefox-esr.desktop";
    QTest::newRow("entry not found: the usual name")
        << firefox << ""
        << "firefox --remote-debugging-port=0"
        << "/usr/share/applications/firefox.desktop"
        << "~/.local/share/applications/firefox.desktop";
    QTest::newRow("Flatpak LibreWolf")
        << "io.gitlab.librewolf-community"
        << "/var/lib/flatpak/exports/share/applications/io.gitlab.librewolf-community.desktop"
        << "io.gitlab.librewolf-community --remote-debugging-port=0"
        << "/var/lib/flatpak/exports/share/applications/io.gitlab.librewolf-community.desktop"
        << "~/.local/share/applications/io.gitlab.librewolf-community.desktop";
    QTest::newRow("blanks and quotes in the path are quoted")
        << firefox << "/opt/Bob's apps/firefox.desktop"
        << "firefox --remote-debugging-port=0"
        << "'/opt/Bob'\\''s apps/firefox.desktop'"
        << "~/.local/share/applications/firefox.desktop";
    QTest::newRow("an entry that is not the browser's own is not named")
        << firefox << "/usr/share/applications/evil;rm -rf ~.desktop"
        << "firefox --remote-debugging-port=0"
        << "/usr/share/applications/firefox.desktop"
        << "~/.local/share/applications/firefox.desktop";
    QTest::newRow("Chromium: its own profile, no desktop entry")
        << chromium << "/usr/share/applications/chromium.desktop"
        << "chromium --remote-debugging-port=0 --user-data-dir=$HOME/.config/chromium-orvane"
        << ""
        << "";
}

void TestOnboarding::launchCommands() {
    QFETCH(QString, bundleId);
    QFETCH(QString, desktopEntry);
    QFETCH(QString, launch);
    QFETCH(QString, entrySource);
    QFETCH(QString, entryTarget);
    const BrowserDefinition& browser = catalogueRow(bundleId);
    QCOMPARE(RemoteDebuggingHelp::launchCommand(browser, desktopEntry), launch);
    const std::optional<QString> entry =
        RemoteDebuggingHelp::desktopEntryCommand(browser, desktopEntry);
    QCOMPARE(entry.has_value(), !entrySource.isEmpty());
    QCOMPARE(RemoteDebuggingHelp::warning(browser).has_value(), !entrySource.isEmpty());
    if (entry) {
        QVERIFY2(entry->endsWith(u' ' + entrySource + QStringLiteral(" > ") + entryTarget),
                 qPrintable(*entry));
    }
}

void TestOnboarding::desktopEntryCommandAddsThePortOnce() {
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QString system = dir.filePath(QStringLiteral("share/applications/firefox-esr.desktop"));
    QVERIFY(QDir().mkpath(QFileInfo(system).path()));
    const QByteArray entry =
        "[Desktop Entry]\nName=Firefox ESR\nType=Application\n"
        "Exec=/usr/lib/firefox-esr/firefox-esr %u\n"
        "Actions=new-window;\n\n[Desktop Action new-window]\n"
        "Name=New Window\nExec=/usr/lib/firefox-esr/firefox-esr --new-window\n";
    QFile file(system);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(entry) == entry.size());
    file.close();
    const QByteArray withPort =
        QByteArray(entry)
            .replace("%u\n", "%u --remote-debugging-port=0\n")
            .replace("--new-window\n", "--new-window --remote-debugging-port=0\n");

    // a copy in the user's entries, each command with the port
    const BrowserDefinition& browser = catalogueRow(firefox);
    const QString copied = home + QStringLiteral("/.local/share/applications/firefox-esr.desktop");
    QVERIFY(runInShell(*RemoteDebuggingHelp::desktopEntryCommand(browser, system), home));
    QCOMPARE(readAll(copied), withPort);
    QCOMPARE(readAll(system), entry); // the system's entry is left as it was

    // found again as the user's own entry (it overrides the system's): edited in place, never
    // emptied, and the port stays once however often the command runs
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.toLocal8Bit());
    const std::optional<QString> again = RemoteDebuggingHelp::desktopEntryCommand(browser, copied);
    qputenv("HOME", oldHome);
    QVERIFY(again && again->startsWith(QStringLiteral("sed -i ")));
    QVERIFY(runInShell(*again, home));
    QVERIFY(runInShell(*again, home));
    QCOMPARE(readAll(copied), withPort);
}

void TestOnboarding::firefoxRowSaysHowToStartIt() {
    workspace_.installed = {chromium, firefox};
    workspace_.running = {chromium, firefox};
    workspace_.entries = {{firefox, QStringLiteral("/usr/share/applications/firefox-esr.desktop")}};
    access_->answers = {{chromium, AutomationPermissionStatus::denied},
                        {firefox, AutomationPermissionStatus::denied}};
    BrowserPermissionsView view(*automation_, workspace_, *QGuiApplication::clipboard(),
                                BrowserPermissionsView::settingsPaneUse, [] {});
    view.resize(700, 900);
    view.show();
    QCOMPARE(view.rows().size(), 2);
    BrowserPermissionRow* row = view.rows()[1];
    QCOMPARE(row->browser().bundleId, firefox);
    QTRY_COMPARE(row->statusText(), QStringLiteral("Access denied"));

    // the command and the desktop entry name the browser as installed, and the risk is said
    QCOMPARE(visibleLabel(row, "launchCommand")->text(),
             QStringLiteral("firefox-esr --remote-debugging-port=0"));
    QVERIFY(visibleLabel(row, "desktopEntryCommand"));
    QVERIFY(visibleLabel(row, "portWarning"));
    QVERIFY(!visibleLabel(view.rows()[0], "desktopEntryCommand"));
    QVERIFY(!visibleLabel(view.rows()[0], "portWarning"));
    QTest::mouseClick(button(row, "copyDesktopEntryCommand"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             *RemoteDebuggingHelp::desktopEntryCommand(
                 row->browser(), QStringLiteral("/usr/share/applications/firefox-esr.desktop")));
    QTest::mouseClick(button(row, "copyLaunchCommand"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("firefox-esr --remote-debugging-port=0"));

    // started that way and asked again: granted, and the help goes
    access_->answers[firefox] = AutomationPermissionStatus::granted;
    QTest::mouseClick(button(row, "request"), Qt::LeftButton);
    QTRY_COMPARE(row->statusText(), QStringLiteral("Access granted"));
    QVERIFY(!visibleLabel(row, "launchCommand"));
    QVERIFY(!visibleLabel(row, "portWarning"));
}

void TestOnboarding::hotkeyPageShowsTheShortcutFromTheStart() {
    // the default, as registered at launch, not "Record Shortcut"
    useHotkeys({});
    OnboardingView onboarding(
        collaborators(), [] {}, [] {});
    onboarding.show();
    QWidget* page = onboarding.page(OnboardingView::hotkey);
    const QString keys = GlobalHotkey::text(HotkeyRecorderBackend::defaultShortcut);
    QVERIFY(showsText(page, keys));
    QVERIFY(!showsText(page, QStringLiteral("Record Shortcut")));
    QVERIFY(!showsText(page, QStringLiteral("unavailable")));

    // held by another program: marked, with the reason and the way to pick another
    useHotkeys({HotkeyRecorderBackend::defaultShortcut});
    OnboardingView held(
        collaborators(), [] {}, [] {});
    held.show();
    QWidget* heldPage = held.page(OnboardingView::hotkey);
    QVERIFY(showsText(heldPage, keys + QStringLiteral(" (unavailable)")));
    QVERIFY(showsText(heldPage, QStringLiteral("Click the shortcut to record another")));
}

void TestOnboarding::screenshots() {
    access_->answers = {{chrome, AutomationPermissionStatus::granted},
                        {chromium, AutomationPermissionStatus::denied}};
    useHotkeys({});
    OnboardingView onboarding(
        collaborators(), [] {}, [] {});
    onboarding.show();
    // each shot shows the text it was taken for (not only a saved file)
    const auto save = [&](const QString& name, const QString& expected) {
        QApplication::processEvents();
        QVERIFY2(showsText(onboarding.page(onboarding.currentTab()), expected),
                 qPrintable(name + QStringLiteral(": no \"") + expected + u'"'));
        const QString path =
            QDir::current().filePath(QStringLiteral("screenshot-onboarding-%1.png").arg(name));
        const QImage shot = onboarding.grab().toImage();
        QCOMPARE(shot.size(), onboarding.size());
        QVERIFY(shot.save(path));
        qInfo("saved %s", qPrintable(path));
    };
    const auto settle = [&](int tab) {
        onboarding.setCurrentTab(tab);
        QTRY_VERIFY(onlyPageShown(onboarding, tab)); // the slide has finished
    };
    save(QStringLiteral("0-welcome"), QStringLiteral("Welcome to Orvane"));
    settle(OnboardingView::accessibility);
    save(QStringLiteral("1-accessibility"), QStringLiteral("Status: Access not granted"));
    trust_->trusted = true;
    accessibility_->checkTrust(false); // advances to the browsers
    QTRY_VERIFY(onlyPageShown(onboarding, OnboardingView::browsers));
    QTRY_COMPARE(qobject_cast<BrowserPermissionsView*>(onboarding.page(OnboardingView::browsers))
                     ->rows()[1]
                     ->statusText(),
                 QStringLiteral("Access denied"));
    save(QStringLiteral("2-browsers"), QStringLiteral("Access denied"));
    settle(OnboardingView::hotkey);
    save(QStringLiteral("3-hotkey"), GlobalHotkey::text(HotkeyRecorderBackend::defaultShortcut));
    settle(OnboardingView::accessibility);
    save(QStringLiteral("1-accessibility-granted"), QStringLiteral("Status: Access granted"));

    // the hotkey-failure state of the page
    useHotkeys({HotkeyRecorderBackend::defaultShortcut});
    OnboardingView held(
        collaborators(), [] {}, [] {});
    held.show();
    held.setCurrentTab(OnboardingView::hotkey);
    QTRY_VERIFY(onlyPageShown(held, OnboardingView::hotkey));
    QApplication::processEvents();
    QVERIFY(showsText(held.page(OnboardingView::hotkey), QStringLiteral("(unavailable)")));
    const QString path =
        QDir::current().filePath(QStringLiteral("screenshot-onboarding-3-hotkey-unavailable.png"));
    QVERIFY(held.grab().save(path));
    qInfo("saved %s", qPrintable(path));
}

// The onboarding page and the settings pane with a Firefox row in each state, for a look.
void TestOnboarding::firefoxRowScreenshots() {
    workspace_.installed = {chromium, firefox};
    workspace_.entries = {{firefox, QStringLiteral("/usr/share/applications/firefox-esr.desktop")}};
    const QList<std::pair<QString, AutomationPermissionStatus>> states{
        {"unknown", AutomationPermissionStatus::unknown},
        {"denied", AutomationPermissionStatus::denied},
        {"granted", AutomationPermissionStatus::granted}};
    for (const auto& [name, status] : states) {
        // a browser that is not running is never asked: it reads "Access needed"
        workspace_.running = status == AutomationPermissionStatus::unknown
                                 ? QStringList{chromium}
                                 : QStringList{chromium, firefox};
        access_->answers = {{chromium, AutomationPermissionStatus::granted}, {firefox, status}};
        automation_ = std::make_unique<AutomationManager>(
            access_, workspace_, std::make_shared<NoLauncher>(), std::chrono::milliseconds(0));
        OnboardingView onboarding(
            collaborators(), [] {}, [] {});
        onboarding.show();
        onboarding.setCurrentTab(OnboardingView::browsers);
        QTRY_VERIFY(onlyPageShown(onboarding, OnboardingView::browsers));
        auto* page =
            qobject_cast<BrowserPermissionsView*>(onboarding.page(OnboardingView::browsers));
        const QString expected =
            status == AutomationPermissionStatus::granted  ? QStringLiteral("Access granted")
            : status == AutomationPermissionStatus::denied ? QStringLiteral("Access denied")
                                                           : QStringLiteral("Access needed");
        QTRY_COMPARE(page->rows()[1]->statusText(), expected);
        // the list shows the Firefox row (below Chromium's) from its top
        const auto showFirefoxRow = [](BrowserPermissionsView& view) {
            view.findChild<QScrollArea*>("browserList")
                ->verticalScrollBar()
                ->setValue(view.rows()[1]->y() - 4);
        };
        showFirefoxRow(*page);
        QApplication::processEvents();
        const QString onboardingPath = QDir::current().filePath(
            QStringLiteral("screenshot-onboarding-2-browsers-firefox-%1.png").arg(name));
        QVERIFY(showsText(page->rows()[1], expected));
        QVERIFY(onboarding.grab().save(onboardingPath));
        qInfo("saved %s", qPrintable(onboardingPath));

        BrowserPermissionsView pane(*automation_, workspace_, *QGuiApplication::clipboard(),
                                    BrowserPermissionsView::settingsPaneUse, [] {});
        pane.resize(700, 820);
        pane.show();
        QTRY_COMPARE(pane.rows()[1]->statusText(), expected);
        showFirefoxRow(pane);
        QApplication::processEvents();
        const QString panePath = QDir::current().filePath(
            QStringLiteral("screenshot-settings-browsers-firefox-%1.png").arg(name));
        QVERIFY(showsText(pane.rows()[1], expected));
        QVERIFY(pane.grab().save(panePath));
        qInfo("saved %s", qPrintable(panePath));
    }
}

// A browser asking its user reads "Waiting for your answer in <browser>" with nothing to request
// or run; a denied one whose note says why shows that instead of the remote-debugging advice.
void TestOnboarding::rowsSayWhatStandsInTheWay() {
    workspace_.installed = {chromium, firefox};
    workspace_.running = {chromium, firefox};
    access_->answers = {{chromium, AutomationPermissionStatus::unknown},
                        {firefox, AutomationPermissionStatus::denied}};
    const QString taken =
        "another remote client holds Firefox's only session: close it, or restart Firefox";
    access_->notes = {{chromium, AutomationNote{true, {}}},
                      {firefox, AutomationNote{false, taken}}};
    BrowserPermissionsView view(*automation_, workspace_, *QGuiApplication::clipboard(),
                                BrowserPermissionsView::settingsPaneUse, [] {});
    view.resize(700, 600);
    view.show();
    QCOMPARE(view.rows().size(), 2);
    BrowserPermissionRow* asking = view.rows()[0];
    BrowserPermissionRow* held = view.rows()[1];
    QTRY_COMPARE(asking->statusText(), QStringLiteral("Waiting for your answer in Chromium"));
    QVERIFY(!button(asking, "request"));
    QVERIFY(!visibleLabel(asking, "launchCommand"));
    QTRY_COMPARE(held->statusText(), QStringLiteral("Access denied"));
    QCOMPARE(held->detailText(), QStringLiteral("Another remote client holds Firefox's only "
                                                "session: close it, or restart Firefox."));
    QVERIFY(!visibleLabel(held, "launchCommand")); // never the port advice for this
    QVERIFY(button(held, "request"));
    QApplication::processEvents();
    const QString path =
        QDir::current().filePath(QStringLiteral("screenshot-settings-browsers-waiting.png"));
    QVERIFY(view.grab().save(path));
    qInfo("saved %s", qPrintable(path));

    // answered: the row follows, the note goes
    access_->answers[chromium] = AutomationPermissionStatus::granted;
    access_->notes.remove(chromium);
    automation_->checkPermission(chromium, false);
    QTRY_COMPARE(asking->statusText(), QStringLiteral("Access granted"));
    QVERIFY(asking->detailText().isEmpty());
}

QTEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
