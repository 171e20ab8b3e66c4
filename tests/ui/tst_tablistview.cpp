#include "../support/TabTitles.h"
#include "UiFixture.h"

#include "Orvane/ui/PanelNotifications.h"
#include "Orvane/ui/TabListModel.h"
#include "Orvane/ui/TabRowDelegate.h"
#include "Orvane/ui/TabRowList.h"

#include "Orvane/ui/PanelColumn.h"

#include <QAccessible>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

namespace {
QString selectedTitle(const BrowserTabsManager& manager) {
    return manager.selectedTab() ? manager.selectedTab()->title : QStringLiteral("<none>");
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
// A fixed, lifelike set of tabs in four browsers, for the screenshots.
void addLifelikeTabs(UiFixture& f) {
    struct Row {
        int browser;
        qint64 window;
        const char* title;
        const char* url;
    };
    const Row rows[] = {
        {0, 1, "Inbox (3) — Fastmail", "https://app.fastmail.com/mail/Inbox/"},
        {0, 1, "QListView Class | Qt Widgets 6.4", "https://doc.qt.io/qt-6/qlistview.html"},
        {0, 1, "Pull requests · orvane/orvane", "https://github.com/orvane/orvane/pulls"},
        {0, 2, "Debian -- Details of package qt6-base-dev in bookworm",
         "https://packages.debian.org/bookworm/qt6-base-dev"},
        {0, 2, "", "about:blank"},
        {1, 1, "Weather forecast for Lisbon — 10 days", "https://weather.example.org/lisbon"},
        {1, 1, "The C++ Programming Language — Coroutines (C++20)",
         "https://en.cppreference.com/w/cpp/language/coroutines"},
        {2, 1, "Hacker News", "https://news.ycombinator.com/"},
        {2, 1,
         "A very long article title that does not fit into one line of the panel and is "
         "cut short with an ellipsis at its end",
         "https://blog.example.net/2026/12/a-very-long-address-that-keeps-going-and-going-until-"
         "it-no-longer-fits?utm_source=panel&utm_medium=screenshot"},
        {3, 1, "Release notes — Qt 6.4", "https://www.qt.io/blog/qt-6.4-released"},
        {3, 1, "Calendar — December 2026", "https://calendar.example.com/2026/12"},
        {3, 1, "Flight status · LIS → BER", "https://flights.example.com/status/TP538"},
    };
    std::vector<QList<BrowserTab>> lists(f.providers.size());
    for (const Row& row : rows) {
        TestProvider& browser = f.browser(row.browser);
        QList<BrowserTab>& list = lists[size_t(row.browser)];
        const qint64 index = 1 + std::count_if(list.begin(), list.end(), [&](const BrowserTab& t) {
                                 return t.windowIndex == row.window;
                             });
        list.append(browser.tab(row.window, index, QString::fromUtf8(row.title),
                                QString::fromUtf8(row.url)));
    }
    for (size_t i = 0; i < lists.size(); ++i)
        f.browser(int(i)).setTabs(lists[i]);
}

QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 44));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(30, 30, 34));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    return palette;
}

// The panel as a user sees it: the translucent content over a desktop background.
QImage onDesktop(const QImage& panel) {
    QImage image(panel.size() + QSize(80, 80), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient desktop(0, 0, image.width(), image.height());
    desktop.setColorAt(0, QColor(38, 70, 120));
    desktop.setColorAt(0.55, QColor(120, 86, 150));
    desktop.setColorAt(1, QColor(222, 130, 110));
    painter.fillRect(image.rect(), desktop);
    painter.drawImage(40, 40, panel);
    return image;
}

bool isCyan(const QColor& colour) {
    return colour.blue() > 200 && colour.green() > 150 && colour.red() < 100;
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
    void reloadKeepsScrollPosition_data();
    void reloadKeepsScrollPosition();
    void closeButtonShowsOnHoveredOrSelectedRowsOnly();
    void closeButtonClosesItsTabAndRowClickActivates();
    void rowsAndCloseButtonsForAssistiveTechnology();
    void menuTitlesFollowState_data();
    void menuTitlesFollowState();
    void bodyStates_data();
    void bodyStates();
    void faviconSettingsWrittenBackOnShow();
    void appearanceModes_data();
    void appearanceModes();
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
    QVERIFY(f.loadTabs(12));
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
    QVERIFY(f.loadTabs(60));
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
        QVERIFY(pointAtRow(list, row));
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
    QVERIFY(f.loadTabs(60));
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
    QVERIFY(f.loadTabs(60));
    TabListView& view = f.view();
    TabRowList& list = *view.list();
    QVERIFY(pointAtRow(list, 2));
    QCOMPARE(selectedTitle(*f.manager), QStringLiteral("Tab 3"));

    // far down by keyboard: the list scrolls under the resting pointer
    f.manager->setSelectedTab(f.manager->tabs().at(45));
    QTRY_VERIFY(list.verticalScrollBar()->value() > 0);
    QCoreApplication::processEvents();
    QCOMPARE(selectedTitle(*f.manager), QStringLiteral("Tab 46"));
    QVERIFY(list.hoveredRow() >= 0); // a row did slide under the pointer

    // moving the pointer on to another row selects that row
    const int under = list.hoveredRow();
    QVERIFY(pointAtRow(list, under + 1));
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
    QVERIFY(f.loadTabs(10));
    f.defaults->setBool(QStringLiteral("showPopupPreview"), previewOn);
    TabListView::Options options = UiFixture::fastOptions();
    // resting: a short delay that is waited out; leaving: a delay no test outlasts
    options.hoverPreviewDelay = rest ? 0.05 : 3600;
    TabListView& view = f.view(options);
    TabRowList& list = *view.list();
    QSignalSpy previews(&view, &TabListView::hoveredTabChanged);

    QVERIFY(pointAtRow(list, 0));
    QVERIFY(pointAtRow(list, 1));
    QVERIFY(pointAtRow(list, 2));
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

void TestTabListView::reloadKeepsScrollPosition_data() {
    QTest::addColumn<bool>("closeOne");
    QTest::newRow("same tabs") << false;
    QTest::newRow("a tab above closed in the browser") << true;
}

void TestTabListView::reloadKeepsScrollPosition() {
    QFETCH(bool, closeOne);
    UiFixture f;
    QVERIFY(f.loadTabs(60));
    TabListView& view = f.view();
    QScrollBar& bar = *view.list()->verticalScrollBar();
    bar.setValue(bar.maximum() / 2);
    const int scrolled = bar.value();
    if (closeOne) {
        QList<BrowserTab> tabs = f.browser(0).currentTabs();
        tabs.removeAt(59);
        f.browser(0).setTabs(tabs);
    }
    QVERIFY(f.load()); // as on every show of the panel
    settle();
    QCOMPARE(bar.value(), scrolled);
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
    QVERIFY(f.loadTabs(6));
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

    QVERIFY(pointAtRow(list, 3)); // hovered and so selected
    QCOMPARE(rowsShowingButton(), (QList<int>{3}));
    f.manager->setSelectedTab(f.manager->tabs().at(1)); // the keyboard takes over
    QCOMPARE(rowsShowingButton(), (QList<int>{1}));

    // the pointer's row and the selection apart (as while the selection is being replaced)
    delegate.setHoveredTabId(f.manager->tabs().at(4).id);
    QCOMPARE(rowsShowingButton(), (QList<int>{1, 4}));
}

void TestTabListView::closeButtonClosesItsTabAndRowClickActivates() {
    UiFixture f;
    QVERIFY(f.loadTabs(5));
    TabListView& view = f.view();
    TabRowList& list = *view.list();
    auto& delegate = static_cast<TabRowDelegate&>(*list.itemDelegate());
    QCOMPARE(selectedTitle(*f.manager), QStringLiteral("Tab 1"));

    const BrowserTab third = f.manager->tabs().at(2);
    const QPoint closeButton = delegate.closeButtonRect(rowFrame(list, 2), third).center();
    QHelpEvent help(QEvent::ToolTip, closeButton, list.viewport()->mapToGlobal(closeButton));
    QCoreApplication::sendEvent(list.viewport(), &help);
    QCOMPARE(QToolTip::text(), TabRowDelegate::closeButtonToolTip());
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

void TestTabListView::rowsAndCloseButtonsForAssistiveTechnology() {
    UiFixture f;
    QVERIFY(f.loadTabs(3));
    TabListView& view = f.view();
    TabRowList& list = *view.list();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&list);
    QVERIFY(table);
    QCOMPARE(table->role(), QAccessible::List);
    QCOMPARE(table->childCount(), 3);
    QAccessibleInterface* row = table->child(1);
    QCOMPARE(row->role(), QAccessible::ListItem);
    // the row says what the user sees: the title, and the URL beneath it
    QCOMPARE(row->text(QAccessible::Name), f.manager->tabs().at(1).title);
    QCOMPARE(row->text(QAccessible::Description), f.manager->tabs().at(1).url);
    QCOMPARE(table->indexOfChild(row), 1);
    QCOMPARE(row->rect().center(), list.viewport()->mapToGlobal(rowFrame(list, 1).center()));

    QCOMPARE(row->childCount(), 1);
    QAccessibleInterface* close = row->child(0);
    QCOMPARE(close->role(), QAccessible::Button);
    QCOMPARE(close->text(QAccessible::Name), QStringLiteral("Close tab"));
    QAccessibleActionInterface* actions = close->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // pressing it closes that row's tab, as a click on the painted button does
    actions->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(titles(f.manager->tabs()), (QStringList{"Tab 1", "Tab 3"}));
    QTRY_VERIFY(f.manager->closingTabIDs().isEmpty());
    QCOMPARE(table->childCount(), 2);
    QCOMPARE(table->child(1)->text(QAccessible::Name), QStringLiteral("Tab 3"));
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
                                            << "empty" << false;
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
    if (body == QStringLiteral("empty")) {
        // the notice, in the panel as shown, for no tab open and for a search matching none
        const auto labels = view.findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
            return label->text() == QStringLiteral("There are no tabs matching your search...") &&
                   label->isVisibleTo(label->window());
        }));
        if (!search.isEmpty()) {
            QDir().mkpath(QStringLiteral(ORVANE_SCREENSHOT_DIR));
            QVERIFY(
                view.grab().save(QStringLiteral(ORVANE_SCREENSHOT_DIR "/tablist-no-match.png")));
        }
    }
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

void TestTabListView::appearanceModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("systemDark");
    QTest::addColumn<QString>("look"); // "light", "dark" or "glow"
    QTest::addColumn<QString>("screenshot");
    QTest::newRow("system, light") << 0 << false << "light"
                                   << "tablist-mode0.png";
    QTest::newRow("system, dark") << 0 << true << "dark"
                                  << "tablist-mode0-dark-system.png";
    QTest::newRow("light in a dark system") << 1 << true << "light"
                                            << "tablist-mode1.png";
    QTest::newRow("dark in a light system") << 2 << false << "dark"
                                            << "tablist-mode2.png";
    QTest::newRow("Sci-Fi") << 3 << false << "glow"
                            << "tablist-mode3.png";
}

void TestTabListView::appearanceModes() {
    QFETCH(int, mode);
    QFETCH(bool, systemDark);
    QFETCH(QString, look);
    QFETCH(QString, screenshot);
    const QPalette system = QApplication::palette();
    if (systemDark)
        QApplication::setPalette(darkPalette());
    auto restore = qScopeGuard([&] { QApplication::setPalette(system); });

    UiFixture f({1, 4, 0, 13}); // Chrome, Brave, Safari, Arc
    addLifelikeTabs(f);
    QVERIFY(f.load());
    TabListView& view = f.view();
    f.defaults->setInt(QStringLiteral("panelAppearanceMode"), mode); // followed while shown
    f.manager->setSelectedTab(f.manager->tabs().at(1));
    QCoreApplication::processEvents();

    const QImage panel = view.grab().toImage();
    QDir().mkpath(QStringLiteral(ORVANE_SCREENSHOT_DIR));
    QVERIFY(onDesktop(panel).save(QStringLiteral(ORVANE_SCREENSHOT_DIR "/") + screenshot));

    // beside the rows, where only the column's own backdrop shows
    const QColor backdrop = panel.pixelColor(4, 300);
    const QColor inside = panel.pixelColor(24, 300);
    if (look == QLatin1String("light")) {
        QVERIFY2(backdrop.lightness() > 200, qPrintable(backdrop.name()));
    } else if (look == QLatin1String("dark")) {
        QVERIFY2(backdrop.lightness() < 60, qPrintable(backdrop.name()));
    } else {
        const QColor edge = panel.pixelColor(PanelColumn::sciFiGlowMargin + 1, 300);
        QVERIFY2(isCyan(edge), qPrintable(edge.name()));
        QVERIFY2(inside.lightness() < 90 && inside.blue() > inside.red(),
                 qPrintable(inside.name()));
    }
}

QTEST_MAIN(TestTabListView)
#include "tst_tablistview.moc"
