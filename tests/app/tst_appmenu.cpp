#include "AppHarness.h"

#include "Orvane/support/Print.h"

#include <QMenu>
#include <QtTest>

namespace {
// What the user sees: the visible items.
QStringList titles(QMenu* menu) {
    QStringList result;
    for (QAction* action : menu->actions()) {
        if (action->isVisible())
            result << (action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    return result;
}

QAction* item(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}
} // namespace

class TestAppMenu : public QObject {
    Q_OBJECT
private slots:
    void itemsInOrder();
    void titlesFollowTheStateEachTimeTheMenuOpens_data();
    void titlesFollowTheStateEachTimeTheMenuOpens();
    void withoutDelegate();
    void previewToggledTwiceIsUnchanged();
    void aboutSuppressesReopenForThreeSeconds();
    void settingsWindowSuppressesReactivation();
    void makerPages_data();
    void makerPages();
    void firstItemShowsTheCurrentHotkey();
    void firstItemSaysWhenTheHotkeyIsUnavailable();
};

void TestAppMenu::itemsInOrder() {
    AppHarness app;
    std::unique_ptr<QMenu> menu(app.menu->buildMenu());
    // the maker's two web entries stay hidden while their addresses are not configured
    QCOMPARE(titles(menu.get()),
             (QStringList{"Show Orvane", "—", "Show Popup Preview", "—", "About Orvane", "—",
                          "Settings…", "Check for Updates", "—", "Quit Orvane"}));
    const auto shortcut = [&](const char* title) {
        return item(menu.get(), QString::fromUtf8(title))->shortcut();
    };
    QCOMPARE(shortcut("Show Popup Preview"), QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    QCOMPARE(shortcut("Settings…"), QKeySequence(QStringLiteral("Ctrl+,")));
    QCOMPARE(shortcut("Quit Orvane"), QKeySequence(QStringLiteral("Ctrl+Q")));
    QCOMPARE(shortcut("About Orvane"), QKeySequence());
}

void TestAppMenu::titlesFollowTheStateEachTimeTheMenuOpens_data() {
    QTest::addColumn<bool>("panelVisible");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("panelTitle");
    QTest::addColumn<QString>("previewTitle");
    QTest::newRow("hidden, off") << false << false << "Show Orvane"
                                 << "Show Popup Preview";
    QTest::newRow("visible, on") << true << true << "Hide Orvane"
                                 << "Hide Popup Preview";
}

void TestAppMenu::titlesFollowTheStateEachTimeTheMenuOpens() {
    QFETCH(bool, panelVisible);
    QFETCH(bool, preview);
    QFETCH(QString, panelTitle);
    QFETCH(QString, previewTitle);
    AppHarness app;
    app.launch();
    app.menu->setAppDelegate(app.delegate.get());
    std::unique_ptr<QMenu> menu(app.menu->buildMenu()); // built in the other state
    if (panelVisible)
        app.delegate->showPanel();
    app.defaults.setBool(QStringLiteral("showPopupPreview"), preview);
    emit menu->aboutToShow();
    QCOMPARE(titles(menu.get()).at(0), panelTitle);
    QCOMPARE(titles(menu.get()).at(2), previewTitle);

    // the command acts on the current state
    menu->actions().at(0)->trigger();
    QCOMPARE(app.delegate->isPanelVisible(), !panelVisible);
}

void TestAppMenu::withoutDelegate() {
    AppHarness app;
    app.launch();
    app.menu->setAppDelegate(nullptr); // launching gave it the delegate: take it away
    std::unique_ptr<QMenu> menu(app.menu->buildMenu());
    app.delegate->showPanel();
    emit menu->aboutToShow();
    QCOMPARE(titles(menu.get()).at(0), QStringLiteral("Show Orvane"));
    PrintCapture printed;
    menu->actions().at(0)->trigger();
    QCOMPARE(printed.lines(), QStringList{"Error: appDelegate is nil in AppMenuManager"});
    QVERIFY(app.delegate->isPanelVisible());
    // About still shows, without arming the suppression
    app.menu->showAbout();
    QCOMPARE(app.aboutPanelsShown, 1);
    QVERIFY(!app.delegate->panelSuppressionReason());
}

void TestAppMenu::previewToggledTwiceIsUnchanged() {
    AppHarness app;
    const QString key = QStringLiteral("showPopupPreview");
    app.menu->togglePopupPreview();
    QCOMPARE(app.defaults.boolValue(key), true);
    app.menu->togglePopupPreview();
    QCOMPARE(app.defaults.boolValue(key), false);
}

void TestAppMenu::aboutSuppressesReopenForThreeSeconds() {
    AppHarness app;
    app.launch();
    app.menu->setAppDelegate(app.delegate.get());
    app.menu->showAbout();
    QCOMPARE(app.aboutPanelsShown, 1);
    app.clock->advance(2.9);
    app.delegate->handleAppReopenLikeTrigger();
    QVERIFY(!app.delegate->isPanelVisible());
    app.clock->advance(0.1);
    app.delegate->handleAppReopenLikeTrigger();
    QVERIFY(app.delegate->isPanelVisible());
}

void TestAppMenu::settingsWindowSuppressesReactivation() {
    AppHarness app;
    app.launch();
    app.menu->setAppDelegate(app.delegate.get());
    app.menu->openSettings();
    QWidget* settings = app.delegate->settingsWindow();
    QVERIFY(settings->isVisible());
    app.delegate->applicationDidBecomeActive();
    QVERIFY(!app.delegate->isPanelVisible());
    // the hotkey is not suppressed
    app.delegate->handleGlobalHotkey();
    QVERIFY(app.delegate->isPanelVisible());
    // opened again: the same window, kept
    settings->close();
    app.menu->openSettings();
    QCOMPARE(app.delegate->settingsWindow(), settings);
    QVERIFY(settings->isVisible());
}

void TestAppMenu::makerPages_data() {
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("opened");
    QTest::newRow("not configured: hidden, nothing opens")
        << QString() << QString() << QStringList{} << QStringList{};
    QTest::newRow("configured") << "https://maker.example/"
                                << "https://maker.example/contact-us/"
                                << QStringList{"Send Feedback", "More by Brightloom Software"}
                                << QStringList{"https://maker.example/contact-us/",
                                               "https://maker.example/"};
    QTest::newRow("empty") << ""
                           << "" << QStringList{} << QStringList{};
    QTest::newRow("not a web address")
        << "::"
        << "mailto:someone@maker.example" << QStringList{} << QStringList{};
}

void TestAppMenu::makerPages() {
    QFETCH(QString, home);
    QFETCH(QString, contact);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, opened);
    AppHarness app;
    app.launch();
    if (!home.isNull())
        app.defaults.setValue(AppMenuManager::makerHomePageKey, home);
    if (!contact.isNull())
        app.defaults.setValue(AppMenuManager::makerContactPageKey, contact);
    std::unique_ptr<QMenu> menu(app.menu->buildMenu());
    emit menu->aboutToShow();
    const QStringList visible = titles(menu.get());
    QStringList makerEntries;
    for (const QString& title :
         {QStringLiteral("Send Feedback"), QStringLiteral("More by Brightloom Software")}) {
        if (visible.contains(title))
            makerEntries << title;
    }
    QCOMPARE(makerEntries, shown);
    app.menu->sendFeedbackClicked();
    app.menu->moreByBrightloomClicked();
    QStringList urls;
    for (const QUrl& url : app.openedUrls)
        urls << url.toString();
    QCOMPARE(urls, opened);
}

void TestAppMenu::firstItemShowsTheCurrentHotkey() {
    AppHarness app;
    app.launch();
    std::unique_ptr<QMenu> menu(app.menu->buildMenu());
    QAction* first = menu->actions().at(0);
    QCOMPARE(first->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Space")));
    QCOMPARE(first->text(), QStringLiteral("Show Orvane"));
    app.hotkeys.setShortcut(QString::fromLatin1(AppDelegate::hotkeyName),
                            QKeyCombination(Qt::ControlModifier, Qt::Key_Space));
    QCOMPARE(first->shortcut(), QKeySequence(QStringLiteral("Ctrl+Space")));
    app.hotkeys.setShortcut(QString::fromLatin1(AppDelegate::hotkeyName), std::nullopt);
    QCOMPARE(first->shortcut(), QKeySequence());
    QCOMPARE(first->text(), QStringLiteral("Show Orvane"));
}

void TestAppMenu::firstItemSaysWhenTheHotkeyIsUnavailable() {
    AppHarness app;
    app.grabber->heldElsewhere << AppDelegate::defaultHotkey;
    app.launch();
    std::unique_ptr<QMenu> menu(app.menu->buildMenu());
    app.menu->setAppDelegate(app.delegate.get());
    emit menu->aboutToShow();
    QAction* first = menu->actions().at(0);
    // no key advertised that opens nothing: the shortcut column says so instead
    QCOMPARE(first->shortcut(), QKeySequence());
    QCOMPARE(first->text(), QStringLiteral("Show Orvane\tCtrl+Alt+Space unavailable"));
    QCOMPARE(titles(menu.get()).mid(0, 3), (QStringList{"Show Orvane\tCtrl+Alt+Space unavailable",
                                                        "Choose Another Shortcut…", "—"}));
    // the item still shows the panel, and the next one leads to the recorder
    first->trigger();
    QVERIFY(app.delegate->isPanelVisible());
    menu->actions().at(1)->trigger();
    QCOMPARE(app.shownSettingsPanes, QList<int>{0});

    // a working shortcut recorded: the menu follows at once
    QCOMPARE(app.hotkeys.tryShortcut(QString::fromLatin1(AppDelegate::hotkeyName),
                                     QKeyCombination(Qt::ControlModifier, Qt::Key_Space)),
             GlobalHotkey::Availability::grabbed);
    QCOMPARE(first->shortcut(), QKeySequence(QStringLiteral("Ctrl+Space")));
    QCOMPARE(titles(menu.get()).mid(0, 2), (QStringList{"Hide Orvane", "—"}));
}

QTEST_MAIN(TestAppMenu)
#include "tst_appmenu.moc"
