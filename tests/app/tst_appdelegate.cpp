#include "AppHarness.h"

#include "Orvane/app/FloatingPanel.h"
#include "Orvane/support/Print.h"

#include <QMenu>
#include <QPushButton>
#include <QtTest>

namespace {
QPushButton* button(QWidget* window, const QString& text) {
    for (QPushButton* candidate : window->findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

int chromeTabCount(AppHarness& app) {
    app.world.drain();
    return int(app.world.browser(QStringLiteral("Google Chrome"))->windows().at(0).tabs.size());
}

int chromeActiveTab(AppHarness& app) {
    return app.world.browser(QStringLiteral("Google Chrome"))->windows().at(0).activeTabIndex;
}

// A launched shell with its panel shown and the tabs listed, "Inbox" selected.
void showWithTabs(AppHarness& app) {
    app.launch();
    QVERIFY(app.delegate->panelWindow());
    app.delegate->showPanel();
    QVERIFY(app.loadTabs());
    QCOMPARE(app.selectedTitle(), QStringLiteral("Inbox"));
    QVERIFY(app.delegate->isPanelVisible());
}
} // namespace

class TestAppDelegate : public QObject {
    Q_OBJECT
private slots:
    void firstLaunchRunsOnboardingWithoutWatchingTrust();
    void launchWithoutTrustWaitsForIt();
    void reopenCooldown_data();
    void reopenCooldown();
    void suppressionReasonsInOrder_data();
    void suppressionReasonsInOrder();
    void reactivation();
    void hotkeyMovesSelectionWhileVisibleAndIsNeverSuppressed();
    void keyTable_data();
    void keyTable();
    void returnActivatesTheSelectionOnly_data();
    void returnActivatesTheSelectionOnly();
    void dockIconPolicyFollowsTheSetting();
    void unavailableHotkeyIsSaidOnce();
    void theDefaultHotkeyOpensThePanel();
    void aStoredShortcutIsNeverReplaced();
    void beforeThePanelTheHotkeyBringsBackThePermissionWindow();
    void closingTheWelcomeWindowNeverStrandsTheProcess();
};

void TestAppDelegate::firstLaunchRunsOnboardingWithoutWatchingTrust() {
    AppHarness app(/*onboarded*/ false, /*trusted*/ false);
    app.launch();
    QCOMPARE(app.events->events, QStringList{QStringLiteral("app_launch")});
    QCOMPARE(app.mcpStarts, 1);
    QCOMPARE(app.defaults.value(QStringLiteral("mcpServerPort")).toInt(), 7340);
    QCOMPARE(app.defaults.boolValue(QStringLiteral("showFaviconsInTabList")), true);
    QWidget* onboarding = app.delegate->permissionWindow();
    QVERIFY(onboarding);
    QCOMPARE(onboarding->windowTitle(), QStringLiteral("Welcome to Orvane"));
    QVERIFY(onboarding->isVisible());
    QVERIFY(!app.delegate->panelWindow());

    // trust is not watched in this run: no accessibility window replaces onboarding
    app.setTrusted(true);
    app.setTrusted(false);
    QCoreApplication::processEvents();
    QCOMPARE(app.delegate->permissionWindow(), onboarding);
    QVERIFY(!app.delegate->panelWindow());

    // completing creates the panel, trusted or not
    button(onboarding, QStringLiteral("Finish Setup"))->click();
    QVERIFY(app.defaults.boolValue(QStringLiteral("hasCompletedOnboarding")));
    QVERIFY(!app.delegate->permissionWindow());
    QVERIFY(app.delegate->panelWindow());
    QVERIFY(!app.delegate->isPanelVisible());

    app.delegate->applicationWillTerminate();
    QCOMPARE(app.mcpStops, 1);
}

void TestAppDelegate::launchWithoutTrustWaitsForIt() {
    AppHarness app(/*onboarded*/ true, /*trusted*/ false);
    app.launch();
    QWidget* window = app.delegate->permissionWindow();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Accessibility Required"));
    QVERIFY(!app.delegate->panelWindow());

    button(window, QStringLiteral("Request Access"))->click();
    QCOMPARE(app.trustPrompts(), 1);
    QVERIFY(!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    app.setTrusted(true);
    QTRY_VERIFY(app.delegate->panelWindow());
    // granted: the window comes back in front, floating, until the user continues
    QCOMPARE(app.delegate->permissionWindow(), window);
    QVERIFY(window->isVisible());
    QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    button(window, QStringLiteral("Next"))->click();
    QVERIFY(!app.delegate->permissionWindow());

    // revoked later: the window opens again, the panel stays
    FloatingPanel* panel = app.delegate->panelWindow();
    app.setTrusted(false);
    QTRY_VERIFY(app.delegate->permissionWindow());
    QCOMPARE(app.delegate->panelWindow(), panel);
}

void TestAppDelegate::reopenCooldown_data() {
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<QList<bool>>("visibleAfter");
    QTest::newRow("0.3 s later ignored, 0.5 s after the first toggles")
        << QList<double>{0.0, 0.3, 0.5} << QList<bool>{true, true, false};
    QTest::newRow("exactly 0.4 s toggles") << QList<double>{0.0, 0.4} << QList<bool>{true, false};
    QTest::newRow("measured from the last accepted toggle")
        << QList<double>{0.0, 0.3, 0.6, 0.9, 1.0} << QList<bool>{true, true, false, false, true};
}

void TestAppDelegate::reopenCooldown() {
    QFETCH(QList<double>, times);
    QFETCH(QList<bool>, visibleAfter);
    AppHarness app;
    app.launch();
    QVERIFY(app.delegate->panelWindow());
    const double start = app.clock->now();
    for (qsizetype i = 0; i < times.size(); ++i) {
        app.clock->advance(start + times[i] - app.clock->now());
        app.delegate->handleAppReopenLikeTrigger();
        QCOMPARE(app.delegate->isPanelVisible(), visibleAfter[i]);
    }
}

void TestAppDelegate::suppressionReasonsInOrder_data() {
    QTest::addColumn<bool>("permission");
    QTest::addColumn<bool>("about");
    QTest::addColumn<bool>("settings");
    QTest::addColumn<QString>("reason");
    QTest::newRow("none") << false << false << false << QString();
    QTest::newRow("permission window") << true << false << false << "permissionWindowVisible";
    QTest::newRow("about") << false << true << false
                           << "aboutSuppressionActive until 1970-01-12 13:46:43 +0000";
    QTest::newRow("settings window") << false << false << true << "settingsWindowVisible";
    QTest::newRow("permission first") << true << true << true << "permissionWindowVisible";
    QTest::newRow("about before settings")
        << false << true << true << "aboutSuppressionActive until 1970-01-12 13:46:43 +0000";
}

void TestAppDelegate::suppressionReasonsInOrder() {
    QFETCH(bool, permission);
    QFETCH(bool, about);
    QFETCH(bool, settings);
    QFETCH(QString, reason);
    AppHarness app(true, /*trusted*/ !permission);
    app.launch();
    if (permission) {
        app.setTrusted(true); // the panel exists; the permission window is still up
        QTRY_VERIFY(app.delegate->panelWindow());
    }
    if (about)
        app.menu->showAbout(); // without a delegate reference the suppression is not armed
    app.menu->setAppDelegate(app.delegate.get());
    if (about)
        app.menu->showAbout();
    if (settings)
        app.menu->openSettings();
    QCOMPARE(app.delegate->panelSuppressionReason().value_or(QString()), reason);

    // suppressed: neither a re-open nor re-activation shows the panel
    app.delegate->handleAppReopenLikeTrigger();
    app.delegate->applicationDidBecomeActive();
    QCOMPARE(app.delegate->isPanelVisible(), reason.isEmpty());
    if (reason.isEmpty())
        return;

    // once the windows are gone and 3 s have passed, a re-open toggles again
    if (QWidget* window = app.delegate->permissionWindow())
        window->close();
    if (settings)
        app.delegate->settingsWindow()->close();
    app.clock->advance(AppDelegate::aboutPanelSuppressDuration);
    QVERIFY(!app.delegate->panelSuppressionReason());
    app.delegate->handleAppReopenLikeTrigger();
    QVERIFY(app.delegate->isPanelVisible());
}

void TestAppDelegate::reactivation() {
    AppHarness app;
    app.launch();
    // a menu opening (the tray's) activates the application on X11: no re-activation
    {
        QMenu menu;
        menu.addAction(QStringLiteral("Show Orvane"));
        menu.popup(QPoint(10, 10));
        QTRY_VERIFY(QApplication::activePopupWidget());
        app.delegate->applicationDidBecomeActive();
        QVERIFY(!app.delegate->isPanelVisible());
        menu.close();
    }
    QTRY_VERIFY(!QApplication::activePopupWidget());
    app.delegate->applicationDidBecomeActive();
    QVERIFY(app.delegate->isPanelVisible());
    QCOMPARE(app.panelWillShowPosts, 1);
    // already visible: not shown again
    app.delegate->applicationDidBecomeActive();
    QCOMPARE(app.panelWillShowPosts, 1);

    // a permission window, even closed, is raised instead and the panel left alone
    app.delegate->hidePanel();
    app.setTrusted(false);
    QTRY_VERIFY(app.delegate->permissionWindow());
    QWidget* window = app.delegate->permissionWindow();
    window->close();
    app.delegate->applicationDidBecomeActive();
    QVERIFY(window->isVisible());
    QVERIFY(!app.delegate->isPanelVisible());
    QCOMPARE(app.panelWillShowPosts, 1);
}

void TestAppDelegate::hotkeyMovesSelectionWhileVisibleAndIsNeverSuppressed() {
    AppHarness app;
    app.launch();
    app.menu->setAppDelegate(app.delegate.get());
    app.menu->showAbout();
    QVERIFY(app.delegate->panelSuppressionReason());
    app.delegate->handleGlobalHotkey();
    QVERIFY(app.delegate->isPanelVisible());
    QVERIFY(app.loadTabs());
    QCOMPARE(app.selectedTitle(), QStringLiteral("Inbox"));
    app.delegate->handleGlobalHotkey();
    app.delegate->handleGlobalHotkey();
    QCOMPARE(app.selectedTitle(), QStringLiteral("Weather"));
    QVERIFY(app.delegate->isPanelVisible());
    QCOMPARE(app.panelWillShowPosts, 1);
}

void TestAppDelegate::keyTable_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<bool>("inPanel");
    QTest::addColumn<QString>("hotkey"); // the user's shortcut; empty: the default Ctrl+Alt+Space
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("tabsLeft");
    QTest::addColumn<int>("quits");

    const auto none = Qt::KeyboardModifiers(Qt::NoModifier);
    const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
    const auto ctrlAlt = Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
    // clang-format off
    QTest::newRow("Down") << int(Qt::Key_Down) << none << false << true << "" << true << true << "Roadmap" << 3 << 0;
    QTest::newRow("Up wraps") << int(Qt::Key_Up) << none << false << true << "" << true << true << "Weather" << 3 << 0;
    QTest::newRow("Tab as Down") << int(Qt::Key_Tab) << none << false << true << "" << true << true << "Roadmap" << 3 << 0;
    QTest::newRow("Shift-Tab as Up") << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << true << "" << true << true << "Weather" << 3 << 0;
    QTest::newRow("Escape hides") << int(Qt::Key_Escape) << none << false << true << "" << true << false << "Inbox" << 3 << 0;
    QTest::newRow("keypad Enter as Return") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false << true << "" << true << false << "Inbox" << 3 << 0;
    QTest::newRow("Ctrl-Q quits") << int(Qt::Key_Q) << ctrl << false << true << "" << true << true << "Inbox" << 3 << 1;
    QTest::newRow("Q to the search field") << int(Qt::Key_Q) << none << false << true << "" << false << true << "Inbox" << 3 << 0;
    QTest::newRow("Down in a menu in front of the panel") << int(Qt::Key_Down) << none << false << false << "" << false << true << "Inbox" << 3 << 0;
    QTest::newRow("Return in a menu in front of the panel") << int(Qt::Key_Return) << none << false << false << "" << false << true << "Inbox" << 3 << 0;
    QTest::newRow("Escape in a menu in front of the panel") << int(Qt::Key_Escape) << none << false << false << "" << false << true << "Inbox" << 3 << 0;
    QTest::newRow("Ctrl-Q in a dialog in front of the panel") << int(Qt::Key_Q) << ctrl << false << false << "" << false << true << "Inbox" << 3 << 0;
    QTest::newRow("letter to the search field") << int(Qt::Key_R) << none << false << true << "" << false << true << "Inbox" << 3 << 0;
    QTest::newRow("Ctrl-W closes") << int(Qt::Key_W) << ctrl << false << true << "" << true << true << "Roadmap" << 2 << 0;
    QTest::newRow("Ctrl-W with NumLock's keypad flag") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::KeypadModifier) << false << true << "" << true << true << "Roadmap" << 2 << 0;
    QTest::newRow("Ctrl-W repeat passed on") << int(Qt::Key_W) << ctrl << true << true << "" << false << true << "Inbox" << 3 << 0;
    QTest::newRow("Ctrl-W outside the panel") << int(Qt::Key_W) << ctrl << false << false << "" << false << true << "Inbox" << 3 << 0;
    QTest::newRow("Shift-W passed on") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << true << "" << false << true << "Inbox" << 3 << 0;
    QTest::newRow("plain W passed on") << int(Qt::Key_W) << none << false << true << "" << false << true << "Inbox" << 3 << 0;
    QTest::newRow("hotkey modifiers Ctrl-Alt-W close") << int(Qt::Key_W) << ctrlAlt << false << true << "" << true << true << "Roadmap" << 2 << 0;
    QTest::newRow("Alt-W is not the default hotkey's modifiers") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::AltModifier) << false << true << "" << false << true << "Inbox" << 3 << 0;
    QTest::newRow("Alt-W with an Alt+Tab hotkey") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::AltModifier) << false << true << "Alt+Tab" << true << true << "Roadmap" << 2 << 0;
    QTest::newRow("Ctrl-Shift-W with a Ctrl-Shift hotkey") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << false << true << "Ctrl+Shift+Space" << true << true << "Roadmap" << 2 << 0;
    QTest::newRow("Alt-W once the hotkey is Ctrl-Space") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::AltModifier) << false << true << "Ctrl+Space" << false << true << "Inbox" << 3 << 0;
    QTest::newRow("Shift-only hotkey gives no close") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << true << "Shift+F2" << false << true << "Inbox" << 3 << 0;
    // clang-format on
}

void TestAppDelegate::keyTable() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, repeat);
    QFETCH(bool, inPanel);
    QFETCH(QString, hotkey);
    QFETCH(bool, consumed);
    QFETCH(bool, visible);
    QFETCH(QString, selected);
    QFETCH(int, tabsLeft);
    QFETCH(int, quits);

    AppHarness app;
    if (!hotkey.isEmpty())
        app.hotkeys.setShortcut(QString::fromLatin1(AppDelegate::hotkeyName),
                                QKeySequence::fromString(hotkey)[0]);
    showWithTabs(app);
    PrintCapture printed;
    app.press(key, modifiers, repeat, inPanel);
    QCOMPARE(app.consumed, consumed);
    QCOMPARE(app.delegate->isPanelVisible(), visible);
    // a close runs on by itself: waited for where one is due; then, with nothing in flight, the
    // count is compared once (a QTRY would pass on its first look where nothing should happen)
    if (tabsLeft != 3)
        QTRY_COMPARE(chromeTabCount(app), tabsLeft);
    QTest::qWaitFor([&] { return app.tabs->closingTabIDs().isEmpty(); }, 5000);
    app.world.drain();
    QCoreApplication::processEvents();
    QCOMPARE(chromeTabCount(app), tabsLeft);
    QCOMPARE(app.selectedTitle(), selected);
    QCOMPARE(printed.lines().contains(QStringLiteral("Tab pressed")),
             key == Qt::Key_Tab || key == Qt::Key_Backtab);
    QCOMPARE(app.quits, quits);

    // with the panel hidden every key passes
    app.delegate->hidePanel();
    app.press(key, modifiers, repeat, inPanel);
    QVERIFY(!app.consumed);
    QCOMPARE(app.quits, quits);
}

void TestAppDelegate::returnActivatesTheSelectionOnly_data() {
    QTest::addColumn<bool>("selection");
    QTest::addColumn<int>("activeTab");
    QTest::newRow("selected tab") << true << 2;
    QTest::newRow("no selection") << false << 1;
}

void TestAppDelegate::returnActivatesTheSelectionOnly() {
    QFETCH(bool, selection);
    QFETCH(int, activeTab);
    AppHarness app;
    showWithTabs(app);
    if (selection)
        app.tabs->selectNextTab();
    else
        app.tabs->setSelectedTab(std::nullopt);
    app.press(Qt::Key_Return);
    QVERIFY(app.consumed);
    QVERIFY(!app.delegate->isPanelVisible());
    if (selection)
        QTRY_COMPARE(chromeActiveTab(app), activeTab);
    // nothing left in flight: what must stay unchanged is compared once everything ran (a QTRY
    // would pass on its first look)
    app.world.drain();
    QCoreApplication::processEvents();
    app.world.drain();
    QCOMPARE(chromeActiveTab(app), activeTab);
}

void TestAppDelegate::dockIconPolicyFollowsTheSetting() {
    AppHarness app;
    app.launch();
    QCOMPARE(app.activationPolicies, QList<bool>{true}); // set up with the panel
    const QString key = QStringLiteral("showIconInDock");
    const QList<std::pair<bool, QList<bool>>> steps{
        {false, {true, false}}, {false, {true, false}}, {true, {true, false, true}}};
    for (const auto& [value, expected] : steps) {
        app.defaults.setBool(key, value);
        QCoreApplication::processEvents();
        QCOMPARE(app.activationPolicies, expected);
    }
    app.defaults.setBool(QStringLiteral("showPopupPreview"), true); // another key: no call
    QCoreApplication::processEvents();
    QCOMPARE(app.activationPolicies.size(), 3);
}

void TestAppDelegate::unavailableHotkeyIsSaidOnce() {
    // another program holds the default: the user is told once, with the way out
    AppHarness app;
    app.grabber->heldElsewhere << AppDelegate::defaultHotkey;
    QSignalSpy notices(app.delegate.get(), &AppDelegate::userNotice);
    PrintCapture printed;
    app.launch();
    QCOMPARE(app.hotkeys.availability(QString::fromLatin1(AppDelegate::hotkeyName)),
             GlobalHotkey::Availability::inUse);
    QCOMPARE(notices.size(), 1);
    const QString notice = notices.at(0).at(0).toString();
    QVERIFY2(notice.contains(GlobalHotkey::text(AppDelegate::defaultHotkey) +
                             QStringLiteral(" is unavailable")),
             qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral("Settings › General")), qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral("orvane --show-panel")), qPrintable(notice));
    QCOMPARE(printed.lines(), QStringList{notice});
    // still unavailable after another look: not said again
    app.hotkeys.registerHotkey(QString::fromLatin1(AppDelegate::hotkeyName),
                               AppDelegate::defaultHotkey);
    QCOMPARE(notices.size(), 1);
}

void TestAppDelegate::theDefaultHotkeyOpensThePanel() {
    // Ctrl+Alt+Space, which no common desktop binds; holding Ctrl+Alt, Space again moves the
    // selection and W closes the selected tab
    QCOMPARE(AppDelegate::defaultHotkey,
             QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space));
    AppHarness app;
    app.launch();
    QVERIFY(app.grabber->press(AppDelegate::defaultHotkey));
    QVERIFY(app.delegate->isPanelVisible());
    QVERIFY(app.loadTabs());
    QCOMPARE(app.selectedTitle(), QStringLiteral("Inbox"));
    QVERIFY(app.grabber->press(AppDelegate::defaultHotkey));
    QCOMPARE(app.selectedTitle(), QStringLiteral("Roadmap"));
    app.press(Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(app.consumed);
    QTRY_COMPARE(chromeTabCount(app), 2);
    // the old default is the window manager's
    QVERIFY(!app.grabber->press(QKeyCombination(Qt::AltModifier, Qt::Key_Tab)));
}

void TestAppDelegate::aStoredShortcutIsNeverReplaced() {
    // a user who chose Alt+Tab, which the window manager now holds: it stays theirs, shown as
    // unavailable, until they record another
    AppHarness app;
    const QString name = QString::fromLatin1(AppDelegate::hotkeyName);
    const QKeyCombination altTab(Qt::AltModifier, Qt::Key_Tab);
    app.hotkeys.setShortcut(name, altTab);
    app.launch();
    QCOMPARE(app.hotkeys.shortcut(name), std::optional(altTab));
    QCOMPARE(app.hotkeys.availability(name), GlobalHotkey::Availability::inUse);
    QVERIFY(app.delegate->hotkeyProblem()->contains(QStringLiteral("Alt+Tab is unavailable")));
    QVERIFY(app.grabber->held.isEmpty());
}

void TestAppDelegate::beforeThePanelTheHotkeyBringsBackThePermissionWindow() {
    // first launch: the shortcut is known (and works) before onboarding ends
    AppHarness app(/*onboarded*/ false);
    app.launch();
    const QString name = QString::fromLatin1(AppDelegate::hotkeyName);
    QCOMPARE(app.hotkeys.shortcut(name), std::optional(AppDelegate::defaultHotkey));
    QCOMPARE(app.hotkeys.availability(name), GlobalHotkey::Availability::grabbed);
    QWidget* onboarding = app.delegate->permissionWindow();
    onboarding->close();
    QVERIFY(!onboarding->isVisible());
    QVERIFY(app.grabber->press(AppDelegate::defaultHotkey));
    QVERIFY(onboarding->isVisible());
    QVERIFY(!app.delegate->panelWindow());
    QCOMPARE(app.panelWillShowPosts, 0);
}

void TestAppDelegate::closingTheWelcomeWindowNeverStrandsTheProcess() {
    // closed through the window manager, the window comes back with the next launch or
    // `orvane --show-panel`
    AppHarness app(/*onboarded*/ false, /*trusted*/ false);
    app.launch();
    QWidget* onboarding = app.delegate->permissionWindow();
    for (const auto& again :
         {std::function<void()>([&] { app.delegate->handleAppReopenLikeTrigger(); }),
          std::function<void()>([&] { app.delegate->handleGlobalHotkey(); })}) {
        onboarding->close();
        QVERIFY(!onboarding->isVisible());
        again();
        QCOMPARE(app.delegate->permissionWindow(), onboarding);
        QVERIFY(onboarding->isVisible());
    }
    // the same for the trust window of a later launch
    AppHarness later(/*onboarded*/ true, /*trusted*/ false);
    later.launch();
    QWidget* trust = later.delegate->permissionWindow();
    trust->close();
    later.delegate->handleAppReopenLikeTrigger();
    QVERIFY(trust->isVisible());
}

QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
