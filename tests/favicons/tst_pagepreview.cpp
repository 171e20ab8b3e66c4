#include "../support/EventLoopWait.h"
#include "PageServer.h"

#include "../ui/UiFixture.h"

#include "Orvane/favicons/PreviewHelper.h"
#include "Orvane/favicons/WebView.h"
#include "Orvane/ui/PagePreviewPopup.h"
#include "Orvane/ui/TabRowList.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <xcb/xcb.h>

using namespace std::chrono_literals;

namespace {
const QByteArray orangePage =
    "<!doctype html><html><head><title>Orvane preview fixture</title></head>"
    "<body style='margin:0;background:#ff8000'><h1>Orvane</h1></body></html>";
const QByteArray bluePage = "<!doctype html><html><head><title>second</title></head>"
                            "<body style='margin:0;background:#0040ff'></body></html>";

// Whether a library whose path holds `name` is mapped into this process.
bool mapped(const char* name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// Neither the web engine nor an OpenGL driver ever runs in Orvane's process.
bool engineOrOpenGLInProcess() {
    return mapped("libQt6WebEngineCore") || mapped("_dri.so") || mapped("libLLVM");
}

// Most of the preview's frame shows the colour on the screen (the page, not a notice or an
// empty view; the helper draws it into a window of ours, so only the screen has it).
// Where `point` of `widget` is on the screen, asked of the X server. A window manager that frames
// even frameless windows reports their place inside the frame, and Qt may then take a tool
// window for one at (0,0); mapToGlobal() goes by what Qt believes.
QPoint onScreen(const QWidget* widget, QPoint point) {
    const QWidget* top = widget->window();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(top->winId()), root, 0, 0), nullptr);
    const QPoint topLeft = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-100000, -100000);
    free(reply);
    xcb_disconnect(c);
    return topLeft + widget->mapTo(top, point);
}

bool showsColour(QWidget* widget, QColor colour) {
    if (!widget || !widget->isVisible())
        return false;
    const QPoint origin = onScreen(widget, QPoint(0, 0));
    const QImage image =
        QGuiApplication::primaryScreen()
            ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
            .toImage();
    int hits = 0;
    for (int y = 20; y < image.height(); y += 20) {
        for (int x = 20; x < image.width(); x += 20)
            hits += image.pixelColor(x, y) == colour ? 1 : 0;
    }
    return hits > ((image.width() / 20) * (image.height() / 20)) / 2;
}

// The viewable windows of a process (by _NET_WM_PID) anywhere on the display, each with the
// window it is a child of.
QList<std::pair<xcb_window_t, xcb_window_t>> viewableWindowsOf(qint64 pid) {
    QList<std::pair<xcb_window_t, xcb_window_t>> found;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_intern_atom_cookie_t atomCookie = xcb_intern_atom(c, 0, 11, "_NET_WM_PID");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, atomCookie, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::function<void(xcb_window_t)> walk = [&](xcb_window_t parent) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t window = children[i];
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable)
                continue;
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (property && xcb_get_property_value_length(property) == 4 &&
                *static_cast<const uint32_t*>(xcb_get_property_value(property)) == pid)
                found.append({window, parent});
            free(property);
            walk(window);
        }
        free(tree);
    };
    walk(root);
    free(atom);
    xcb_disconnect(c);
    return found;
}

QString noticeText(PagePreviewPopup* popup) {
    for (QLabel* label : popup->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            return label->text();
    }
    return {};
}
} // namespace

class TestPagePreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // first: nothing before it may have started the helper
    void helperStartsWithFirstWebPreviewOnly();
    void noticeForEveryOtherURL_data();
    void noticeForEveryOtherURL();
    void noticeFollowsAppearanceMode();
    void webPageShownBesideRow_data();
    void webPageShownBesideRow();
    void previewClosesAndDiscardsPage_data();
    void previewClosesAndDiscardsPage();
    void redrawWithSameURLKeepsPage();
    void placementKeepsToScreen_data();
    void placementKeepsToScreen();
    void urlsAsBrowsersWriteThem_data();
    void urlsAsBrowsersWriteThem();
    void helperKilledWhilePreviewShows_data();
    void helperKilledWhilePreviewShows();
    void helperEndsAfterIdleTime();
    void helperStartsWhilePointerRests();
    void pageDialogsOpenNoWindow();

private:
    // A fixture whose tab n (0-based) is at urls[n], previews on, a short hover delay; its
    // previews come from `helper` (none: the application's own).
    std::unique_ptr<UiFixture> fixture(const QStringList& urls, bool previewOn = true,
                                       PreviewHelper* helper = nullptr, double hoverDelay = 0.05);
    // A helper of the test's own, its times made short.
    static PreviewHelper::Options quickOptions();
    PageServer server_;
};

void TestPagePreview::initTestCase() {
    server_.page(QStringLiteral("/page.html"), orangePage);
    server_.page(QStringLiteral("/second.html"), bluePage);
}

PreviewHelper::Options TestPagePreview::quickOptions() {
    PreviewHelper::Options options;
    options.idleLimit = 300ms;
    options.heartbeat = 50ms;
    options.answerLimit = 1500ms;
    return options;
}

std::unique_ptr<UiFixture> TestPagePreview::fixture(const QStringList& urls, bool previewOn,
                                                    PreviewHelper* helper, double hoverDelay) {
    auto f = std::make_unique<UiFixture>();
    QList<BrowserTab> tabs;
    for (int n = 0; n < urls.size(); ++n) {
        tabs.append(f->browser(0).tab(1, n + 1, QStringLiteral("Tab %1").arg(n + 1), urls.at(n)));
        tabs.last().url = urls.at(n); // also an empty one
    }
    f->browser(0).setTabs(tabs);
    if (!f->load())
        return nullptr;
    f->defaults->setBool(QStringLiteral("showPopupPreview"), previewOn);
    TabListView::Options options = UiFixture::fastOptions();
    options.hoverPreviewDelay = hoverDelay;
    options.previewEngine =
        helper ? PagePreview::EngineSource([helper]() -> WebViewFactory* { return helper; })
               : PagePreview::standardEngine();
    // the pointer starts on the search field: pointing at a row is then a move the new window
    // sees (the application drops a move to where it last saw the pointer)
    if (!pointAtSearchField(f->view(options)))
        return nullptr;
    return f;
}

// The engine runs in the helper only, started by the first web page previewed; neither the
// engine nor OpenGL is ever loaded here.
void TestPagePreview::helperStartsWithFirstWebPreviewOnly() {
    QVERIFY2(!engineOrOpenGLInProcess(), "the engine or OpenGL was loaded before any preview");
    PreviewHelper& helper = PreviewHelper::shared();
    auto f =
        fixture({QStringLiteral("file:///etc/hostname"), server_.url("/page.html").toString()});
    QVERIFY(f);
    TabListView& view = f->view();
    QVERIFY(!helper.isRunning()); // the panel itself does not start it

    pointAtRow(*view.list(), 0);
    QTRY_VERIFY(view.previewPopup());
    QCOMPARE(noticeText(view.previewPopup()), QStringLiteral("Preview unavailable"));
    QVERIFY(!helper.isRunning());

    pointAtRow(*view.list(), 1);
    QTRY_VERIFY(view.previewPopup() && view.previewPopup()->content()->webView());
    QVERIFY(helper.isRunning());
    QVERIFY(runEventLoopUntil(
        [&] { return showsColour(view.previewPopup()->content()->webView(), QColor(0xff8000)); },
        30000));
    QVERIFY2(!engineOrOpenGLInProcess(), "the engine or OpenGL came into Orvane's process");
    QFile helperMaps(QStringLiteral("/proc/%1/maps").arg(helper.processId()));
    QVERIFY(helperMaps.open(QIODevice::ReadOnly));
    QVERIFY(helperMaps.readAll().contains("libQt6WebEngineCore"));
}

void TestPagePreview::noticeForEveryOtherURL_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("local file") << "file:///etc/hostname";
    QTest::newRow("about") << "about:blank";
    QTest::newRow("browser page") << "chrome://settings/";
    QTest::newRow("empty") << "";
    QTest::newRow("no scheme") << "example.com/page";
}

void TestPagePreview::noticeForEveryOtherURL() {
    QFETCH(QString, url);
    auto f = fixture({url});
    QVERIFY(f);
    TabListView& view = f->view();
    pointAtRow(*view.list(), 0);
    QTRY_VERIFY(view.previewPopup());
    PagePreviewPopup* popup = view.previewPopup();
    QVERIFY(popup->content()->showsUnavailableNotice());
    QVERIFY(!popup->content()->webView());
    for (const QWidget* widget : popup->findChildren<QWidget*>())
        QVERIFY2(!widget->inherits("QWebEngineView"), "a web view for a page never loaded");
    QCOMPARE(noticeText(popup), QStringLiteral("Preview unavailable"));
    // the symbol sits above the text, centred in the frame, and is drawn
    QLabel* symbol = nullptr;
    QLabel* text = nullptr;
    for (QLabel* label : popup->findChildren<QLabel*>())
        (label->text().isEmpty() ? symbol : text) = label;
    QVERIFY(symbol && text);
    QVERIFY(symbol->geometry().bottom() < text->geometry().top());
    const int frameMiddle = popup->content()->width() / 2;
    QVERIFY(std::abs(symbol->mapTo(popup->content(), symbol->rect().center()).x() - frameMiddle) <=
            2);
    const QImage drawn = symbol->pixmap().toImage();
    int ink = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            ink += qAlpha(drawn.pixel(x, y)) > 0 ? 1 : 0;
    }
    QVERIFY(ink > drawn.width()); // more than a stray line
    if (QTest::currentDataTag() == QLatin1String("local file")) {
        QDir().mkpath(QStringLiteral(ORVANE_SCREENSHOT_DIR));
        QVERIFY(
            popup->grab().save(QStringLiteral(ORVANE_SCREENSHOT_DIR "/preview-unavailable.png")));
    }
}

// Switching the panel to dark while the notice shows redraws it in the dark mode's colours.
void TestPagePreview::noticeFollowsAppearanceMode() {
    auto f = fixture({"file:///etc/hostname"});
    QVERIFY(f);
    f->defaults->setInt(QStringLiteral("panelAppearanceMode"), 1); // light
    TabListView& view = f->view();
    pointAtRow(*view.list(), 0);
    QTRY_VERIFY(view.previewPopup() && view.previewPopup()->content());
    const auto noticeColour = [&] {
        for (QLabel* label : view.previewPopup()->content()->findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                return label->palette().color(QPalette::WindowText);
        }
        return QColor();
    };
    const QColor light = PanelAppearance::forMode(1, QApplication::palette()).secondary;
    const QColor dark = PanelAppearance::forMode(2, QApplication::palette()).secondary;
    QVERIFY(light != dark);
    QCOMPARE(noticeColour(), light);
    f->defaults->setInt(QStringLiteral("panelAppearanceMode"), 2);
    QTRY_COMPARE(noticeColour(), dark);
    QVERIFY(view.previewPopup()->isVisible());
}

void TestPagePreview::webPageShownBesideRow_data() {
    QTest::addColumn<QString>("scheme");
    QTest::newRow("http") << "http";
    QTest::newRow("HTTP in capitals") << "HTTP";
}

void TestPagePreview::webPageShownBesideRow() {
    QFETCH(QString, scheme);
    auto f = fixture({QStringLiteral("about:blank"), server_.url("/page.html", scheme).toString(),
                      QStringLiteral("about:blank")});
    QVERIFY(f);
    TabListView& view = f->view();
    const int before = server_.requests(QStringLiteral("/page.html"));
    pointAtRow(*view.list(), 1);
    QTRY_VERIFY(view.previewPopup());
    PagePreviewPopup* popup = view.previewPopup();
    QVERIFY(popup->content()->webView());
    QVERIFY(runEventLoopUntil(
        [&] { return showsColour(popup->content()->webView(), QColor(0xff8000)); }, 30000));
    QCOMPARE(server_.requests(QStringLiteral("/page.html")), before + 1);
    QCOMPARE(popup->content()->webView()->size(), PagePreview::frameSize);
    // and on the screen itself, where the popup's own backdrop must not cover it
    const QPoint middle =
        onScreen(popup->content()->webView(), popup->content()->webView()->rect().center());
    const auto pixelAtMiddle = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(middle);
    };
    runEventLoopUntil([&] { return pixelAtMiddle() == QColor(0xff8000); }, 20000);
    QCOMPARE(pixelAtMiddle(), QColor(0xff8000));

    // beside the row, on its trailing side, the arrow at the row's height
    const QRect row = view.list()->visualRect(view.list()->model()->index(1, 0));
    const QRect rowOnScreen(view.list()->viewport()->mapToGlobal(row.topLeft()), row.size());
    QVERIFY(popup->arrowOnLeadingEdge());
    QCOMPARE(popup->geometry().left(), rowOnScreen.right() + 1);
    QVERIFY(popup->geometry().top() < rowOnScreen.center().y());
    QVERIFY(popup->geometry().bottom() > rowOnScreen.center().y());
    // the search field keeps the keyboard while the preview shows
    QVERIFY(!popup->isActiveWindow());

    if (scheme == QLatin1String("http")) {
        QDir().mkpath(QStringLiteral(ORVANE_SCREENSHOT_DIR));
        const QPixmap desktop = QGuiApplication::primaryScreen()->grabWindow(0);
        QVERIFY(desktop.save(QStringLiteral(ORVANE_SCREENSHOT_DIR "/preview-beside-panel.png")));
    }
}

void TestPagePreview::previewClosesAndDiscardsPage_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("pointer leaves") << "leave";
    QTest::newRow("setting switched off") << "setting";
    QTest::newRow("panel hides") << "hide";
    QTest::newRow("window manager closes it") << "system";
}

void TestPagePreview::previewClosesAndDiscardsPage() {
    QFETCH(QString, ending);
    auto f =
        fixture({server_.url("/page.html").toString(), server_.url("/second.html").toString()});
    QVERIFY(f);
    TabListView& view = f->view();
    pointAtRow(*view.list(), 0);
    QTRY_VERIFY(view.previewPopup() && view.previewPopup()->content()->webView());
    PagePreviewPopup* popup = view.previewPopup();
    QPointer<WebView> page = popup->content()->webView();

    if (ending == QLatin1String("leave")) {
        QVERIFY(pointAtSearchField(view));
    } else if (ending == QLatin1String("setting")) {
        f->defaults->setBool(QStringLiteral("showPopupPreview"), false);
    } else if (ending == QLatin1String("hide")) {
        view.hide();
    } else {
        popup->close();
    }
    QTRY_VERIFY(page.isNull());
    QVERIFY(!view.previewPopup());
    QVERIFY(!popup->isVisible());
    if (ending != QLatin1String("setting"))
        QVERIFY(!view.hoveredTab());
    if (ending == QLatin1String("hide"))
        return;

    // with previews off, resting on another row opens nothing: the row is hovered for several
    // hover delays (what must not happen can only be waited out), and still nothing opened
    f->defaults->setBool(QStringLiteral("showPopupPreview"), false);
    QVERIFY(pointAtRow(*view.list(), 1));
    QTest::qWait(5 * 50); // five times the 0.05 s hover delay of fixture()
    QCOMPARE(view.list()->hoveredRow(), 1);
    QVERIFY(!view.isPreviewPending());
    QVERIFY(!view.previewPopup());
}

void TestPagePreview::redrawWithSameURLKeepsPage() {
    auto f = fixture({server_.url("/page.html").toString(), QStringLiteral("about:blank")});
    QVERIFY(f);
    TabListView& view = f->view();
    const int before = server_.requests(QStringLiteral("/page.html"));
    pointAtRow(*view.list(), 0);
    QTRY_VERIFY(view.previewPopup() && view.previewPopup()->content()->webView());
    QPointer<WebView> page = view.previewPopup()->content()->webView();
    QVERIFY(runEventLoopUntil([&] { return showsColour(page, QColor(0xff8000)); }, 30000));

    // the tabs load again (the rows redraw), twice with the same URL
    QVERIFY(f->load());
    QVERIFY(f->load());
    QCOMPARE(view.previewPopup()->content()->webView(), page.data());
    // then the tab moves to another page: the same web view follows it
    QList<BrowserTab> tabs = f->browser(0).currentTabs();
    tabs[0].url = server_.url("/second.html").toString();
    f->browser(0).setTabs(tabs);
    QVERIFY(f->load());
    QVERIFY(runEventLoopUntil([&] { return showsColour(page, QColor(0x0040ff)); }, 30000));
    QCOMPARE(server_.requests(QStringLiteral("/page.html")), before + 1);
    QCOMPARE(server_.requests(QStringLiteral("/second.html")), 1);
}

void TestPagePreview::placementKeepsToScreen_data() {
    QTest::addColumn<QRect>("row");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<bool>("arrowOnLeft");
    const QSize size(393, 241);
    QTest::newRow("room on the trailing side")
        << QRect(8, 100, 784, 40) << QRect(QPoint(792, 0), size) << true;
    QTest::newRow("only the leading side has room")
        << QRect(500, 500, 784, 40) << QRect(QPoint(107, 399), size) << false;
    QTest::newRow("near the bottom")
        << QRect(8, 1000, 784, 20) << QRect(QPoint(792, 1024 - 241), size) << true;
}

void TestPagePreview::placementKeepsToScreen() {
    QFETCH(QRect, row);
    QFETCH(QRect, expected);
    QFETCH(bool, arrowOnLeft);
    bool left = !arrowOnLeft;
    QCOMPARE(PagePreviewPopup::placement(QSize(393, 241), row, QRect(0, 0, 1280, 1024), &left),
             expected);
    QCOMPARE(left, arrowOnLeft);
}

void TestPagePreview::urlsAsBrowsersWriteThem_data() {
    QTest::addColumn<QString>("query");
    QTest::newRow("bar") << "q=a|b";
    QTest::newRow("braces") << "filter={%22a%22:1}";
    QTest::newRow("caret") << "v=1^2";
    QTest::newRow("all of them") << "x=a|b{c}^d";
}

// Characters browsers leave unescaped in a query do not cost the preview: the page loads, with
// its query as the tab gives it (percent-encoded where the engine's request line needs it).
void TestPagePreview::urlsAsBrowsersWriteThem() {
    QFETCH(QString, query);
    const QString url =
        QStringLiteral("HtTp://127.0.0.1:%1/page.html?%2").arg(server_.port()).arg(query);
    auto f = fixture({url});
    QVERIFY(f);
    TabListView& view = f->view();
    const int before = server_.requests(QStringLiteral("/page.html"));
    pointAtRow(*view.list(), 0);
    QTRY_VERIFY(view.previewPopup());
    QVERIFY2(view.previewPopup()->content()->webView(), "the notice instead of the page");
    QVERIFY(runEventLoopUntil(
        [&] { return showsColour(view.previewPopup()->content()->webView(), QColor(0xff8000)); },
        30000));
    QCOMPARE(server_.requests(QStringLiteral("/page.html")), before + 1);
    const QString sent = server_.targets(QStringLiteral("/page.html")).last();
    QCOMPARE(QUrl::fromPercentEncoding(sent.toLatin1()),
             QStringLiteral("/page.html?") + QUrl::fromPercentEncoding(query.toLatin1()));
}

void TestPagePreview::helperKilledWhilePreviewShows_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("crashed") << SIGKILL;
    QTest::newRow("hung") << SIGSTOP;
}

// The helper crashes or stops answering while a preview shows: "Preview unavailable", the panel
// goes on, and the next preview starts a new helper.
void TestPagePreview::helperKilledWhilePreviewShows() {
    QFETCH(int, signal);
    PreviewHelper helper(quickOptions());
    auto f = fixture({server_.url("/page.html").toString(), server_.url("/second.html").toString()},
                     true, &helper);
    QVERIFY(f);
    TabListView& view = f->view();
    pointAtRow(*view.list(), 0);
    QTRY_VERIFY(view.previewPopup() && view.previewPopup()->content()->webView());
    QVERIFY(runEventLoopUntil(
        [&] { return showsColour(view.previewPopup()->content()->webView(), QColor(0xff8000)); },
        30000));
    const qint64 first = helper.processId();
    QSignalSpy ended(&helper, &PreviewHelper::ended);
    QCOMPARE(::kill(pid_t(first), signal), 0);

    QVERIFY(runEventLoopUntil([&] { return ended.count() == 1; }, 10000));
    QTRY_VERIFY(view.previewPopup() && view.previewPopup()->content()->showsUnavailableNotice());
    QCOMPARE(noticeText(view.previewPopup()), QStringLiteral("Preview unavailable"));
    QVERIFY(!view.previewPopup()->content()->webView());
    // a redraw of the same row keeps the notice: no helper restarted under the pointer
    QVERIFY(f->load());
    QVERIFY(view.previewPopup()->content()->showsUnavailableNotice());
    QVERIFY(!helper.isRunning());
    // the stopped helper was killed, not left behind
    const auto gone = [first] {
        QFile status(QStringLiteral("/proc/%1/status").arg(first));
        return !status.open(QIODevice::ReadOnly) || status.readAll().contains("zombie");
    };
    QTRY_VERIFY(gone());

    pointAtRow(*view.list(), 1);
    QTRY_VERIFY(view.previewPopup() && view.previewPopup()->content()->webView());
    QVERIFY(runEventLoopUntil(
        [&] { return showsColour(view.previewPopup()->content()->webView(), QColor(0x0040ff)); },
        30000));
    QVERIFY(helper.isRunning());
    QVERIFY(helper.processId() != first);
}

// The helper is ended once no preview has shown for its idle time.
void TestPagePreview::helperEndsAfterIdleTime() {
    PreviewHelper helper(quickOptions());
    auto f = fixture({server_.url("/page.html").toString(), QStringLiteral("about:blank")}, true,
                     &helper);
    QVERIFY(f);
    TabListView& view = f->view();
    pointAtRow(*view.list(), 0);
    QTRY_VERIFY(view.previewPopup() && view.previewPopup()->content()->webView());
    QVERIFY(runEventLoopUntil(
        [&] { return showsColour(view.previewPopup()->content()->webView(), QColor(0xff8000)); },
        30000));
    const qint64 pid = helper.processId();
    // while a preview shows, the idle time does not run
    runEventLoopFor(int(quickOptions().idleLimit.count()) * 2);
    QCOMPARE(helper.processId(), pid);

    QSignalSpy ended(&helper, &PreviewHelper::ended);
    QVERIFY(pointAtSearchField(view));
    QTRY_VERIFY(!view.previewPopup());
    QVERIFY(runEventLoopUntil([&] { return ended.count() == 1; }, 5000));
    QVERIFY(!helper.isRunning());
    QVERIFY(runEventLoopUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); },
                              10000));
}

// Resting on a web page's row starts the helper before the preview is due; a row without a web
// page does not.
void TestPagePreview::helperStartsWhilePointerRests() {
    PreviewHelper helper(quickOptions());
    // a delay long enough to look at the helper while it runs
    auto f = fixture({QStringLiteral("file:///etc/hostname"), server_.url("/page.html").toString()},
                     true, &helper, 1.0);
    QVERIFY(f);
    TabListView& view = f->view();
    pointAtRow(*view.list(), 0);
    QTRY_VERIFY(view.isPreviewPending());
    QVERIFY(!helper.isRunning());
    QTRY_VERIFY(view.previewPopup());
    QVERIFY(!helper.isRunning());
    pointAtRow(*view.list(), 1);
    QTRY_VERIFY(view.isPreviewPending());
    QVERIFY(helper.isRunning());
    QTRY_VERIFY(view.previewPopup() && view.previewPopup()->content()->webView());
}

// A page that answers its load with every kind of dialog, a print request and a new window:
// each is answered without a window, the page's script runs on to its end, the helper stays up,
// and the panel keeps working.
void TestPagePreview::pageDialogsOpenNoWindow() {
    server_.page(QStringLiteral("/dialogs.html"),
                 "<!doctype html><html><head><title>dialogs</title></head>"
                 "<body style='margin:0;background:#ff8000'><script>"
                 "window.onbeforeunload = function (e) { e.preventDefault(); return 'stay'; };"
                 "alert('alert'); var c = confirm('confirm'); var p = prompt('prompt', 'x');"
                 "window.print(); var w = window.open('/second.html');"
                 "fetch('/dialogs-done?confirm=' + c + '&prompt=' + p + '&window=' + w);"
                 "</script></body></html>");
    PreviewHelper helper(quickOptions());
    QStringList refused;
    connect(&helper, &PreviewHelper::refused, this,
            [&](const QString& what) { refused.append(what); });
    auto f =
        fixture({server_.url("/dialogs.html").toString(), server_.url("/second.html").toString()},
                true, &helper);
    QVERIFY(f);
    TabListView& view = f->view();
    pointAtRow(*view.list(), 0);
    QTRY_VERIFY(view.previewPopup() && view.previewPopup()->content()->webView());
    QVERIFY(runEventLoopUntil(
        [&] { return server_.requests(QStringLiteral("/dialogs-done")) == 1; }, 30000));
    QCOMPARE(server_.targets(QStringLiteral("/dialogs-done")).first(),
             QStringLiteral("/dialogs-done?confirm=false&prompt=null&window=null"));
    QVERIFY(runEventLoopUntil([&] { return refused.size() >= 4; }, 10000));
    refused.sort();
    QCOMPARE(refused, (QStringList{"alert", "confirm", "print", "prompt"}));
    QVERIFY(runEventLoopUntil(
        [&] { return showsColour(view.previewPopup()->content()->webView(), QColor(0xff8000)); },
        30000));
    const qint64 pid = helper.processId();
    // the helper's only window on the display is the page, inside the popup's own
    const auto windows = viewableWindowsOf(pid);
    QCOMPARE(windows.size(), 1);
    QCOMPARE(WId(windows.first().second),
             view.previewPopup()->content()->webView()->findChild<QWidget*>()->winId());

    // leaving the page (beforeunload asks nothing either), then the next row's preview
    pointAtRow(*view.list(), 1);
    QVERIFY(runEventLoopUntil(
        [&] {
            return view.previewPopup() &&
                   showsColour(view.previewPopup()->content()->webView(), QColor(0x0040ff));
        },
        30000));
    QCOMPARE(helper.processId(), pid);
    QCOMPARE(viewableWindowsOf(pid).size(), 1);
    QDir().mkpath(QStringLiteral(ORVANE_SCREENSHOT_DIR));
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral(ORVANE_SCREENSHOT_DIR "/preview-after-dialogs.png")));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestPagePreview test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pagepreview.moc"
