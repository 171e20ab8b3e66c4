#include "UiFixture.h"

#include "Orvane/ui/PanelNotifications.h"
#include "Orvane/ui/TabListModel.h"
#include "Orvane/ui/TabRowDelegate.h"
#include "Orvane/ui/TabRowList.h"

#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {
QStringList titles(const QList<BrowserTab>& tabs) {
    QStringList result;
    for (const BrowserTab& tab : tabs)
        result.append(tab.title);
    return result;
}

QString selectedTitle(const BrowserTabsManager& manager) {
    return manager.selectedTab() ? manager.selectedTab()->title : QStringLiteral("<none>");
}

// The pointer moves to the centre of a row (screen coordinates), as a real pointer would.
void pointAtRow(TabRowList& list, int row) {
    const QRect frame = list.visualRect(list.model()->index(row, 0));
    QCursor::setPos(list.viewport()->mapToGlobal(frame.center()));
    QCoreApplication::processEvents();
}

QRect rowFrame(TabRowList& list, int row) {
    return list.visualRect(list.model()->index(row, 0));
}

// Pixels of `area` that differ clearly from `background`.
int inkIn(const QImage& image, const QRect& area, QColor background) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - background.red()) +
                                 std::abs(pixel.green() - background.green()) +
                                 std::abs(pixel.blue() - background.blue());
            if (distance > 40)
                ++count;
        }
    }
    return count;
}
} // namespace

class TestTabListView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void typingFiltersAndSelectsFirst_data();
    void typingFiltersAndSelectsFirst();
    void panelWillShow_data();
    void panelWillShow();
    void hoverSelectsWithoutScrolling();
    void keyboardSelectionKeptInView_data();
    void keyboardSelectionKeptInView();
    void rowsSlidingUnderRestingPointerKeepSelection();
    void hoverPreviewAfterRest_data();
    void hoverPreviewAfterRest();
    void untitledTab();
    void closeButtonShowsOnHoveredOrSelectedRowsOnly();
    void closeButtonClosesItsTabAndRowClickActivates();
    void menuTitlesFollowState_data();
    void menuTitlesFollowState();
    void bodyStates_data();
    void bodyStates();
    void faviconSettingsWrittenBackOnShow();
};

void TestTabListView::init() {
    // the pointer starts over the search field of every view, away from the rows
    QCursor::setPos(QPoint(400, 20));
    QCoreApplication::processEvents();
}

void TestTabListView::typingFiltersAndSelectsFirst_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QString>("selected");
    const QStringList all{"Inbox", "Café menu", "GitHub pulls", "Mail archive"};
    QTest::newRow("capitals find lower case")
        << "GIT" << QStringList{"GitHub pulls"} << "GitHub pulls";
    QTest::newRow("title or url") << "mail" << QStringList{"Inbox", "Mail archive"} << "Inbox";
    QTest::newRow("accents matter") << "cafe" << QStringList{} << "<none>";
    QTest::newRow("cleared shows all") << "" << all << "Inbox";
}

void TestTabListView::typingFiltersAndSelectsFirst() {
    QFETCH(QString, typed);
    QFETCH(QStringList, visible);
    QFETCH(QString, selected);
    UiFixture f;
    TestProvider& chrome = f.browser(0);
    chrome.setTabs({chrome.tab(1, 1, "Inbox", "https://mail.example.com/"),
                    chrome.tab(1, 2, "Café menu", "https://food.example.com/"),
                    chrome.tab(1, 3, "GitHub pulls", "https://github.com/pulls"),
                    chrome.tab(1, 4, "Mail archive", "https://archive.example.com/")});
    QVERIFY(f.load());
    TabListView& view = f.view();
    f.manager->setSelectedTab(f.manager->tabs().at(3));

    QTest::keyClicks(view.searchField(), "zz"); // narrows to nothing first
    view.searchField()->clear();
    QTest::keyClicks(view.searchField(), typed);

    QCOMPARE(titles(f.manager->visibleTabs()), visible);
    QCOMPARE(titles(static_cast<TabListModel*>(view.list()->model())->tabs()), visible);
    QCOMPARE(selectedTitle(*f.manager), selected);
}

void TestTabListView::panelWillShow_data() {
    QTest::addColumn<bool>("clearOnShow");
    QTest::addColumn<QString>("searchAfter");
    QTest::addColumn<QString>("selectedAfter");
    QTest::newRow("clear on show") << true << ""
                                   << "Tab 1";
    QTest::newRow("kept") << false << "Tab 1"
                          << "Tab 12";
}

void TestTabListView::panelWillShow() {
    QFETCH(bool, clearOnShow);
    QFETCH(QString, searchAfter);
    QFETCH(QString, selectedAfter);
    UiFixture f;
    f.addTabs(0, 12);
    QVERIFY(f.load());
    f.defaults->setBool(QStringLiteral("clearSearchOnPanelShow"), clearOnShow);
    TabListView& view = f.view();
    QTest::keyClicks(view.searchField(), "Tab 1"); // Tab 1, Tab 10, Tab 11, Tab 12
    f.manager->selectPreviousTab();
    QCOMPARE(selectedTitle(*f.manager), QStringLiteral("Tab 12"));
    view.searchField()->clearFocus();
    view.activateWindow();

    PanelNotifications::shared().postPanelWillShow();

    QCOMPARE(view.searchText(), searchAfter);
    QCOMPARE(selectedTitle(*f.manager), selectedAfter);
    QCOMPARE(f.manager->visibleTabs().size(), clearOnShow ? 12 : 4);
    QTRY_VERIFY(view.searchField()->hasFocus());
}

void TestTabListView::hoverSelectsWithoutScrolling() {
    UiFixture f;
    f.addTabs(0, 60);
    QVERIFY(f.load());
    TabListView& view = f.view();
    TabRowList& list = *view.list();
    QScrollBar& bar = *list.verticalScrollBar();
    const int height = list.viewport()->height();
    const int rowHeight = rowFrame(list, 0).height();
    // row 15 fully in view but inside the 28-point margin at the bottom
    const int lastFull = 15;
    bar.setValue((lastFull + 1) * rowHeight - height + 10);
    const int scrolled = bar.value();
    QCOMPARE(rowFrame(list, lastFull).bottom() + 1, height - 10);
    for (int row : {lastFull - 3, lastFull - 1, lastFull}) {
        pointAtRow(list, row);
        QCOMPARE(selectedTitle(*f.manager), f.manager->tabs().at(row).title);
        QCOMPARE(bar.value(), scrolled);
    }

    // Down moves on from the hovered row, and now keeps it off the edge
    f.manager->selectNextTab();
    QCOMPARE(selectedTitle(*f.manager), f.manager->tabs().at(lastFull + 1).title);
    QTRY_COMPARE(rowFrame(list, lastFull + 1).bottom() + 1, height);
    QVERIFY(bar.value() > scrolled);
}

void TestTabListView::keyboardSelectionKeptInView_data() {
    // where the row sits before it is selected: its top this far below the viewport's top, or
    // its bottom this far above the viewport's bottom
    QTest::addColumn<QString>("edge");
    QTest::addColumn<int>("distance");
    QTest::addColumn<QString>("expected"); // where the selected row ends up
    QTest::newRow("well inside") << "top" << 100 << "still";
    QTest::newRow("top exactly at the margin") << "top" << 28 << "still";
    QTest::newRow("top inside the margin") << "top" << 27 << "top";
    QTest::newRow("above the viewport") << "top" << -300 << "top";
    QTest::newRow("bottom exactly at the margin") << "bottom" << 28 << "still";
    QTest::newRow("bottom inside the margin") << "bottom" << 27 << "bottom";
    QTest::newRow("far below the viewport") << "bottom" << -500 << "bottom";
}

void TestTabListView::keyboardSelectionKeptInView() {
    QFETCH(QString, edge);
    QFETCH(int, distance);
    QFETCH(QString, expected);
    UiFixture f;
    f.addTabs(0, 60);
    QVERIFY(f.load());
    TabListView& view = f.view();
    TabRowList& list = *view.list();
    QScrollBar& bar = *list.verticalScrollBar();
    const int rowHeight = rowFrame(list, 0).height();
    const int height = list.viewport()->height();
    const int row = 30;
    const int top = edge == QLatin1String("top") ? distance : height - distance - rowHeight;
    bar.setValue(row * rowHeight - top);
    QCOMPARE(rowFrame(list, row).top(), top);

    f.manager->setSelectedTab(f.manager->tabs().at(row));
    QCoreApplication::processEvents();

    const QRect frame = rowFrame(list, row);
    if (expected == QLatin1String("still"))
        QCOMPARE(frame.top(), top);
    else if (expected == QLatin1String("top"))
        QCOMPARE(frame.top(), 0);
    else
        QCOMPARE(frame.bottom() + 1, height);
}

void TestTabListView::rowsSlidingUnderRestingPointerKeepSelection() {
    UiFixture f;
    f.addTabs(0, 60);
    QVERIFY(f.load());
    TabListView& view = f.view();
    TabRowList& list = *view.list();
    pointAtRow(list, 2);
    QCOMPARE(selectedTitle(*f.manager), QStringLiteral("Tab 3"));

    // far down by keyboard: the list scrolls under the resting pointer
    f.manager->setSelectedTab(f.manager->tabs().at(45));
    QTRY_VERIFY(list.verticalScrollBar()->value() > 0);
    QCoreApplication::processEvents();
    QCOMPARE(selectedTitle(*f.manager), QStringLiteral("Tab 46"));
    QVERIFY(list.hoveredRow() >= 0); // a row did slide under the pointer

    // moving the pointer on to another row selects that row
    const int under = list.hoveredRow();
    pointAtRow(list, under + 1);
    QCOMPARE(selectedTitle(*f.manager), f.manager->tabs().at(under + 1).title);
}

void TestTabListView::hoverPreviewAfterRest_data() {
    QTest::addColumn<bool>("previewOn");
    QTest::addColumn<bool>("rest");
    QTest::addColumn<QString>("previewed");
    QTest::newRow("rests on a row") << true << true << "Tab 3";
    QTest::newRow("leaves before the delay") << true << false << "<none>";
    QTest::newRow("preview switched off") << false << true << "<none>";
}

void TestTabListView::hoverPreviewAfterRest() {
    QFETCH(bool, previewOn);
    QFETCH(bool, rest);
    QFETCH(QString, previewed);
    UiFixture f;
    f.addTabs(0, 10);
    QVERIFY(f.load());
    f.defaults->setBool(QStringLiteral("showPopupPreview"), previewOn);
    TabListView::Options options = UiFixture::fastOptions();
    // resting: a short delay that is waited out; leaving: a delay no test outlasts
    options.hoverPreviewDelay = rest ? 0.05 : 3600;
    TabListView& view = f.view(options);
    TabRowList& list = *view.list();
    QSignalSpy previews(&view, &TabListView::hoveredTabChanged);

    pointAtRow(list, 0);
    pointAtRow(list, 1);
    pointAtRow(list, 2);
    if (!rest) {
        QVERIFY(view.isPreviewPending());
        QCursor::setPos(view.mapToGlobal(QPoint(400, 20))); // back to the search field
        QCoreApplication::processEvents();
    }
    if (previewed != QLatin1String("<none>")) {
        QVERIFY(previews.wait());
        QCOMPARE(view.hoveredTab()->title, previewed);
        view.clearHoveredTab(); // the preview was dismissed
        QVERIFY(!view.hoveredTab());
    } else {
        QVERIFY(!view.isPreviewPending());
        QVERIFY(!view.hoveredTab());
        QCOMPARE(previews.count(), 0);
    }
}

void TestTabListView::untitledTab() {
    UiFixture f;
    TestProvider& chrome = f.browser(0);
    chrome.setTabs({chrome.tab(1, 1, "", "about:blank"), chrome.tab(1, 2, "News")});
    QVERIFY(f.load());
    TabListView& view = f.view();
    const QAbstractItemModel& model = *view.list()->model();
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Untitled..."));
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("News"));
}

void TestTabListView::closeButtonShowsOnHoveredOrSelectedRowsOnly() {
    UiFixture f;
    f.addTabs(0, 6);
    QVERIFY(f.load());
    TabListView& view = f.view();
    TabRowList& list = *view.list();
    auto& delegate = static_cast<TabRowDelegate&>(*list.itemDelegate());

    // which rows show the button, read from the painted pixels
    auto rowsShowingButton = [&] {
        const QImage image = list.viewport()->grab().toImage();
        QList<int> rows;
        std::optional<QRect> place;
        for (int row = 0; row < 6; ++row) {
            const QRect frame = rowFrame(list, row);
            const QRect close = delegate.closeButtonRect(frame, f.manager->tabs().at(row));
            // the button keeps its place in every row, shown or not
            if (place && close.translated(0, -frame.top()) != *place)
                return QList<int>{-1};
            place = close.translated(0, -frame.top());
            const QColor background = image.pixelColor(close.left() - 3, close.center().y());
            if (inkIn(image, close, background) > 20)
                rows.append(row);
        }
        return rows;
    };

    pointAtRow(list, 3); // hovered and so selected
    QCOMPARE(rowsShowingButton(), (QList<int>{3}));
    f.manager->setSelectedTab(f.manager->tabs().at(1)); // the keyboard takes over
    QCOMPARE(rowsShowingButton(), (QList<int>{1}));

    // the pointer's row and the selection apart (as while the selection is being replaced)
    delegate.setHoveredTabId(f.manager->tabs().at(4).id);
    QCOMPARE(rowsShowingButton(), (QList<int>{1, 4}));
}

void TestTabListView::closeButtonClosesItsTabAndRowClickActivates() {
    UiFixture f;
    f.addTabs(0, 5);
    QVERIFY(f.load());
    TabListView& view = f.view();
    TabRowList& list = *view.list();
    auto& delegate = static_cast<TabRowDelegate&>(*list.itemDelegate());
    QCOMPARE(selectedTitle(*f.manager), QStringLiteral("Tab 1"));

    const BrowserTab third = f.manager->tabs().at(2);
    const QPoint closeButton = delegate.closeButtonRect(rowFrame(list, 2), third).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, closeButton);
    QTRY_COMPARE(titles(f.manager->tabs()), (QStringList{"Tab 1", "Tab 2", "Tab 4", "Tab 5"}));
    QTRY_VERIFY(f.manager->closingTabIDs().isEmpty());
    QCOMPARE(titles(f.browser(0).currentTabs()), (QStringList{"Tab 1", "Tab 2", "Tab 4", "Tab 5"}));
    QCOMPARE(f.recorder->events.size(), 1);
    QCOMPARE(f.recorder->events.first().second.value("source").toString(), QStringLiteral("panel"));
    QVERIFY(f.commands.isEmpty()); // closing activates nothing

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowFrame(list, 3).center());
    QCOMPARE(f.commands, QStringList{"hideApplication"});
    QCOMPARE(selectedTitle(*f.manager), QStringLiteral("Tab 5"));
    QTRY_COMPARE(f.browser(0).activated.size(), 1);
    QCOMPARE(f.browser(0).activated.first().title, QStringLiteral("Tab 5"));
}

void TestTabListView::menuTitlesFollowState_data() {
    QTest::addColumn<bool>("panelVisible");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("visible, preview on")
        << true << true << QStringList{"Hide Orvane", "", "Hide Popup Preview", "", "About Orvane",
                                       "Settings…",   "", "Quit Orvane"};
    QTest::newRow("hidden, preview off")
        << false << false
        << QStringList{"Show Orvane", "", "Show Popup Preview", "", "About Orvane",
                       "Settings…",   "", "Quit Orvane"};
}

void TestTabListView::menuTitlesFollowState() {
    QFETCH(bool, panelVisible);
    QFETCH(bool, preview);
    QFETCH(QStringList, titles);
    UiFixture f;
    TabListView& view = f.view();
    // the opposite state when the view was built: the menu must not keep its first titles
    f.panelVisible = panelVisible;
    f.defaults->setBool(QStringLiteral("showPopupPreview"), preview);

    QMenu& menu = *view.panelMenu();
    menu.popup(view.mapToGlobal(QPoint(700, 40)));
    QTRY_VERIFY(menu.isVisible());
    QStringList shown;
    for (QAction* action : menu.actions())
        shown.append(action->isSeparator() ? QString() : action->text());
    QCOMPARE(shown, titles);

    const QStringList commands{"togglePanel", "togglePopupPreview", "showAbout", "openSettings",
                               "quit"};
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator())
            action->trigger();
    }
    menu.hide();
    QCOMPARE(f.commands, commands);
}

void TestTabListView::bodyStates_data() {
    QTest::addColumn<bool>("loading");
    QTest::addColumn<int>("tabCount");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("headerSpinner");
    QTest::newRow("first load") << true << 0 << ""
                                << "loading" << false;
    QTest::newRow("reload with tabs") << true << 3 << ""
                                      << "list" << true;
    QTest::newRow("no tab open") << false << 0 << ""
                                 << "empty" << false;
    QTest::newRow("search without matches") << false << 3 << "zzz"
                                            << "list" << false;
}

void TestTabListView::bodyStates() {
    QFETCH(bool, loading);
    QFETCH(int, tabCount);
    QFETCH(QString, search);
    QFETCH(QString, body);
    QFETCH(bool, headerSpinner);
    UiFixture f;
    f.addTabs(0, tabCount);
    QVERIFY(f.load());
    TabListView& view = f.view();
    view.searchField()->setText(search);
    if (loading) {
        f.browser(0).holdFetches = true;
        f.manager->loadTabs(true);
    }
    QCOMPARE(view.bodyState(), body);
    auto* spinner = view.findChild<QWidget*>(QStringLiteral("headerSpinner"));
    QVERIFY(spinner);
    QCOMPARE(spinner->isVisible(), headerSpinner);
    if (loading) {
        f.browser(0).releaseFetches();
        QTRY_VERIFY(!f.manager->isLoading());
        QCOMPARE(view.bodyState(), tabCount > 0 ? QStringLiteral("list") : QStringLiteral("empty"));
        QVERIFY(!spinner->isVisible());
    }
}

void TestTabListView::faviconSettingsWrittenBackOnShow() {
    UiFixture f;
    QVERIFY(!f.defaults->contains(QStringLiteral("showFaviconsInTabList")));
    f.view();
    QCOMPARE(f.defaults->value(QStringLiteral("showFaviconsInTabList")), QVariant(true));
    QCOMPARE(f.defaults->value(QStringLiteral("faviconIconSizeMode")), QVariant(1));

    UiFixture g;
    g.defaults->registerDefaults({{QStringLiteral("faviconIconSizeMode"), 0}});
    g.defaults->setBool(QStringLiteral("showFaviconsInTabList"), false);
    g.view();
    QVERIFY(g.defaults->contains(QStringLiteral("faviconIconSizeMode")));
    QCOMPARE(g.defaults->value(QStringLiteral("faviconIconSizeMode")), QVariant(0));
    QCOMPARE(g.defaults->value(QStringLiteral("showFaviconsInTabList")), QVariant(false));
}

QTEST_MAIN(TestTabListView)
#include "tst_tablistview.moc"
