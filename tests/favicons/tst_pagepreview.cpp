#include "../support/EventLoopWait.h"
#include "EngineTestProcess.h"
#include "PageServer.h"

#include "../ui/UiFixture.h"

#include "Orvane/favicons/WebView.h"
#include "Orvane/favicons/WebViewLoader.h"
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

using namespace std::chrono_literals;

namespace {
const QByteArray orangePage =
    "<!doctype html><html><head><title>Orvane preview fixture</title></head>"
    "<body style='margin:0;background:#ff8000'><h1>Orvane</h1></body></html>";
const QByteArray bluePage = "<!doctype html><html><head><title>second</title></head>"
                            "<body style='margin:0;background:#0040ff'></body></html>";

// Whether the web engine's library is in the process.
bool engineInProcess() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// Most of the preview's frame shows the colour (the page, not a notice or an empty view).
bool showsColour(QWidget* widget, QColor colour) {
    if (!widget)
        return false;
    const QImage image = widget->grab().toImage();
    int hits = 0;
    for (int y = 20; y < image.height(); y += 20) {
        for (int x = 20; x < image.width(); x += 20)
            hits += image.pixelColor(x, y) == colour ? 1 : 0;
    }
    return hits > ((image.width() / 20) * (image.height() / 20)) / 2;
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
    // first: nothing before it may have started the engine
    void engineStartsWithFirstWebPreviewOnly();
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

private:
    // A fixture whose tab n (0-based) is at urls[n], previews on, a short hover delay.
    std::unique_ptr<UiFixture> fixture(const QStringList& urls, bool previewOn = true);
    PageServer server_;
};

void TestPagePreview::initTestCase() {
    server_.page(QStringLiteral("/page.html"), orangePage);
    server_.page(QStringLiteral("/second.html"), bluePage);
}

std::unique_ptr<UiFixture> TestPagePreview::fixture(const QStringList& urls, bool previewOn) {
    auto f = std::make_unique<UiFixture>();
    QList<BrowserTab> tabs;
    for (int n = 0; n < urls.size(); ++n)
        tabs.append(f->browser(0).tab(1, n + 1, QStringLiteral("Tab %1").arg(n + 1), urls.at(n)));
    f->browser(0).setTabs(tabs);
    if (!f->load())
        return nullptr;
    f->defaults->setBool(QStringLiteral("showPopupPreview"), previewOn);
    TabListView::Options options = UiFixture::fastOptions();
    options.hoverPreviewDelay = 0.05;
    options.previewEngine = PagePreview::standardEngine();
    // the pointer starts on the search field: pointing at a row is then a move the new window
    // sees (the application drops a move to where it last saw the pointer)
    if (!pointAtSearchField(f->view(options)))
        return nullptr;
    return f;
}

void TestPagePreview::engineStartsWithFirstWebPreviewOnly() {
    QVERIFY2(!engineInProcess(), "the engine was linked or loaded before any preview");
    auto f =
        fixture({QStringLiteral("file:///etc/hostname"), server_.url("/page.html").toString()});
    QVERIFY(f);
    TabListView& view = f->view();
    QVERIFY(!engineInProcess()); // the panel itself does not start it

    pointAtRow(*view.list(), 0);
    QTRY_VERIFY(view.previewPopup());
    QCOMPARE(noticeText(view.previewPopup()), QStringLiteral("Preview unavailable"));
    QVERIFY(!engineInProcess());
    QVERIFY(!WebViewLoader::isLoaded());

    pointAtRow(*view.list(), 1);
    QTRY_VERIFY(view.previewPopup() && view.previewPopup()->content()->webView());
    QVERIFY(engineInProcess());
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
        popup->content()->webView()->mapToGlobal(popup->content()->webView()->rect().center());
    const auto onScreen = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(middle);
    };
    runEventLoopUntil([&] { return onScreen() == QColor(0xff8000); }, 20000);
    QCOMPARE(onScreen(), QColor(0xff8000));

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

int main(int argc, char** argv) {
    prepareEngineTestProcess();
    QApplication app(argc, argv);
    TestPagePreview test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pagepreview.moc"
