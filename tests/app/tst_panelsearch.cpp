#include "AppHarness.h"

#include "Orvane/app/FloatingPanel.h"

#include <QLineEdit>
#include <QtTest>

namespace {
const QString chrome = QStringLiteral("Google Chrome");

int chromeTabCount(AppHarness& app) {
    app.world.drain();
    return int(app.world.browser(chrome)->windows().at(0).tabs.size());
}

int chromeActiveTab(AppHarness& app) {
    app.world.drain();
    return app.world.browser(chrome)->windows().at(0).activeTabIndex;
}
} // namespace

// The panel with a search that matches nothing: the keys that move, close and activate act on
// nothing, as the in-memory browsers' own state shows.
class TestPanelSearch : public QObject {
    Q_OBJECT
private slots:
    void searchMatchingNothingClosesAndActivatesNothing_data();
    void searchMatchingNothingClosesAndActivatesNothing();
};

void TestPanelSearch::searchMatchingNothingClosesAndActivatesNothing_data() {
    QTest::addColumn<bool>("reloadWhileSearching"); // a reload selects the first (hidden) tab
    QTest::newRow("typed") << false;
    QTest::newRow("reloaded while typed") << true;
}

void TestPanelSearch::searchMatchingNothingClosesAndActivatesNothing() {
    QFETCH(bool, reloadWhileSearching);
    AppHarness app;
    app.launch();
    app.delegate->showPanel();
    QVERIFY(app.loadTabs());
    QCOMPARE(chromeTabCount(app), 3);
    QCOMPARE(chromeActiveTab(app), 1);
    auto* search = app.delegate->panelWindow()->findChild<QLineEdit*>();
    QVERIFY(search);
    search->setText(QStringLiteral("no tab has this"));
    QCOMPARE(app.selectedTitle(), QString());
    if (reloadWhileSearching) {
        QVERIFY(app.loadTabs());
        app.tabs->setSelectedTab(app.tabs->tabs().at(1)); // a stale selection, out of sight
    }

    for (int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Tab}) {
        app.press(key);
        QVERIFY(app.consumed);
    }
    app.delegate->handleGlobalHotkey(); // pressed again while the panel shows
    const QString selected = app.selectedTitle();
    QCOMPARE(selected, reloadWhileSearching ? QStringLiteral("Roadmap") : QString());
    app.press(Qt::Key_W, Qt::ControlModifier);
    QVERIFY(app.consumed);
    app.press(Qt::Key_Return);
    QVERIFY(app.consumed);
    QVERIFY(app.delegate->isPanelVisible()); // the search can be mended in place

    // whatever was asked of the browsers would have been done by now
    QVERIFY(app.loadTabs());
    QCOMPARE(chromeTabCount(app), 3);
    QCOMPARE(chromeActiveTab(app), 1);
    QCOMPARE(app.tabs->tabs().size(), 3);
}

QTEST_MAIN(TestPanelSearch)
#include "tst_panelsearch.moc"
