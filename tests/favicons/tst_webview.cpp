#include "../support/EventLoopWait.h"
#include "EngineTestProcess.h"
#include "PageServer.h"

#include "Orvane/favicons/PreviewHelper.h"
#include "Orvane/favicons/WebEngineWebView.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {
// The page-zooming script as it must reach every previewed page, byte for byte.
const QString expectedZoomScript = QStringLiteral(
    "var meta = document.createElement('meta');\nmeta.name = 'viewport';\nmeta.content = "
    "'width=1280, initial-scale=0.3, maximum-scale=0.3, user-scalable=no';\n"
    "document.getElementsByTagName('head')[0].appendChild(meta);\n\nvar style = "
    "document.createElement('style');\nstyle.innerHTML = 'body { zoom: 0.30; }';\n"
    "document.head.appendChild(style);");

const QByteArray orangePage =
    "<!doctype html><html><head><title>Orvane preview fixture</title></head>"
    "<body style='margin:0;background:#ff8000'><p>fixture</p></body></html>";

// What a script in the page answers, as JSON text.
QJsonObject evaluate(QWebEnginePage& page, const QString& expression) {
    QVariant result;
    bool done = false;
    page.runJavaScript(QStringLiteral("JSON.stringify(%1)").arg(expression),
                       [&](const QVariant& value) {
                           result = value;
                           done = true;
                       });
    if (!runEventLoopUntil([&] { return done; }, 20000))
        return {};
    return QJsonDocument::fromJson(result.toString().toUtf8()).object();
}

bool waitForLoad(QSignalSpy& finished, int count = 1) {
    return runEventLoopUntil([&] { return finished.count() >= count; }, 60000);
}
} // namespace

class TestWebView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sandboxNoticeOnlyForRoot();
    void zoomScriptRunsOnceInMainFrameAfterParsing();
    void pageRendersInView();
    void redrawWithSameURLDoesNotReload_data();
    void redrawWithSameURLDoesNotReload();
    void loadStoppedAtTimeLimit();
    void onlyWebSchemesLoad_data();
    void onlyWebSchemesLoad();
    void pageAsksForWindows_data();
    void pageAsksForWindows();

private:
    std::unique_ptr<WebEngineWebView> makeView(std::chrono::milliseconds limit = 60s);
    PageServer server_;
    QWebEngineProfile* profile_ = nullptr;
};

void TestWebView::initTestCase() {
    profile_ = new QWebEngineProfile(this); // off the record, as the previews' own
    server_.page(QStringLiteral("/page.html"), orangePage);
    // the page's own script, at the end of its body, looks for the viewport while parsing
    server_.page(QStringLiteral("/framed.html"),
                 "<!doctype html><html><head><title>framed</title></head><body>"
                 "<iframe src='/inner.html'></iframe>"
                 "<script>window.viewportWhileParsing ="
                 " document.querySelectorAll('meta[name=viewport]').length;</script>"
                 "</body></html>");
    server_.page(QStringLiteral("/inner.html"),
                 "<!doctype html><html><head><title>inner</title></head><body>inner</body></html>");
    server_.redirect(QStringLiteral("/moved.html"), server_.url("/page.html").toString());
    server_.hold(QStringLiteral("/never.html"));
}

void TestWebView::cleanupTestCase() {
    delete profile_;
}

// The helper turns the sandbox off only as root (it cannot run there); Orvane then says so.
void TestWebView::sandboxNoticeOnlyForRoot() {
    QVERIFY(!PreviewHelper::sandboxNotice(false));
    QCOMPARE(PreviewHelper::sandboxNotice(true),
             QStringLiteral("Running as root: the web engine's sandbox is off for page previews"));
}

std::unique_ptr<WebEngineWebView> TestWebView::makeView(std::chrono::milliseconds limit) {
    auto view = std::make_unique<WebEngineWebView>(profile_, limit);
    view->resize(360, 225);
    view->show();
    return view;
}

void TestWebView::zoomScriptRunsOnceInMainFrameAfterParsing() {
    auto view = makeView();
    const QList<QWebEngineScript> scripts =
        view->page()->scripts().find(WebEngineWebView::zoomScriptName);
    QCOMPARE(scripts.size(), 1);
    const QWebEngineScript& script = scripts.first();
    QCOMPARE(script.sourceCode(), expectedZoomScript);
    QCOMPARE(script.sourceCode().size(), 333);
    QCOMPARE(script.injectionPoint(), QWebEngineScript::DocumentReady);
    QCOMPARE(script.worldId(), quint32(QWebEngineScript::MainWorld));
    QVERIFY(!script.runsOnSubFrames());

    QSignalSpy finished(view->page(), &QWebEnginePage::loadFinished);
    view->setUrl(server_.url(QStringLiteral("/framed.html")));
    QVERIFY(waitForLoad(finished));
    QVERIFY(finished.first().first().toBool());
    const QJsonObject seen = evaluate(
        *view->page(),
        QStringLiteral(
            "{main: document.querySelectorAll('meta[name=viewport]').length,"
            " content: document.querySelector('meta[name=viewport]').content,"
            " zoom: getComputedStyle(document.body).zoom,"
            " whileParsing: window.viewportWhileParsing,"
            " frame: document.querySelector('iframe').contentDocument"
            ".querySelectorAll('meta[name=viewport]').length,"
            " frameZoom: getComputedStyle(document.querySelector('iframe').contentDocument.body)"
            ".zoom}"));
    QCOMPARE(seen.value("main").toInt(-1), 1);
    QCOMPARE(seen.value("content").toString(),
             QStringLiteral("width=1280, initial-scale=0.3, maximum-scale=0.3, user-scalable=no"));
    QCOMPARE(seen.value("zoom").toString(), QStringLiteral("0.3"));
    QCOMPARE(seen.value("whileParsing").toInt(-1), 0); // injected once the document was parsed
    QCOMPARE(seen.value("frame").toInt(-1), 0);        // frames inside the page get nothing
    QCOMPARE(seen.value("frameZoom").toString(), QStringLiteral("1"));
}

void TestWebView::pageRendersInView() {
    auto view = makeView();
    QSignalSpy finished(view->page(), &QWebEnginePage::loadFinished);
    view->setUrl(server_.url(QStringLiteral("/page.html")));
    QVERIFY(waitForLoad(finished));
    QCOMPARE(view->page()->title(), QStringLiteral("Orvane preview fixture"));
    // the page's own colour reaches the screen (the view draws no background of its own)
    QVERIFY(runEventLoopUntil(
        [&] { return view->grab().toImage().pixelColor(180, 200) == QColor(0xff8000); }, 20000));
}

void TestWebView::redrawWithSameURLDoesNotReload_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("landsOn");
    QTest::newRow("same page") << "/page.html"
                               << "/page.html";
    // the page shown is another than the one asked for: still no reload per redraw
    QTest::newRow("redirected") << "/moved.html"
                                << "/page.html";
}

void TestWebView::redrawWithSameURLDoesNotReload() {
    QFETCH(QString, path);
    QFETCH(QString, landsOn);
    auto view = makeView();
    QSignalSpy started(view->page(), &QWebEnginePage::loadStarted);
    QSignalSpy finished(view->page(), &QWebEnginePage::loadFinished);
    const int before = server_.requests(landsOn);
    view->setUrl(server_.url(path));
    QVERIFY(waitForLoad(finished));
    QCOMPARE(view->page()->url(), server_.url(landsOn));
    QCOMPARE(server_.requests(landsOn), before + 1);

    for (int redraw = 0; redraw < 3; ++redraw)
        view->setUrl(server_.url(path));
    // a load asked for now comes after any the redraws would have started
    view->setUrl(server_.url(QStringLiteral("/inner.html")));
    QVERIFY(waitForLoad(finished, 2));
    QCOMPARE(started.count(), 2);
    QCOMPARE(server_.requests(landsOn), before + 1);
}

void TestWebView::loadStoppedAtTimeLimit() {
    // the server takes the request and never answers: only the limit ends the load
    auto view = makeView(1s);
    QSignalSpy finished(view->page(), &QWebEnginePage::loadFinished);
    view->setUrl(server_.url(QStringLiteral("/never.html")));
    QVERIFY(waitForLoad(finished));
    QVERIFY(!finished.first().first().toBool());
    QTRY_COMPARE(server_.requests(QStringLiteral("/never.html")), 1);
}

void TestWebView::onlyWebSchemesLoad_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("loads");
    QTest::newRow("http") << "http" << true;
    QTest::newRow("HTTP in capitals") << "HTTP" << true;
    QTest::newRow("mixed case") << "hTtP" << true;
    QTest::newRow("file") << "file" << false;
    QTest::newRow("about") << "about" << false;
    QTest::newRow("chrome") << "chrome" << false;
    QTest::newRow("no URL") << "" << false;
}

void TestWebView::onlyWebSchemesLoad() {
    QFETCH(QString, scheme);
    QFETCH(bool, loads);
    auto view = makeView();
    QSignalSpy finished(view->page(), &QWebEnginePage::loadFinished);
    QTemporaryFile local;
    QVERIFY(local.open());
    local.write("local file marker");
    local.flush();

    std::optional<QUrl> url;
    if (scheme == QLatin1String("file"))
        url = QUrl::fromLocalFile(local.fileName());
    else if (scheme == QLatin1String("about"))
        url = QUrl(QStringLiteral("about:version"));
    else if (scheme == QLatin1String("chrome"))
        url = QUrl(QStringLiteral("chrome://version"));
    else if (!scheme.isEmpty())
        url = server_.url(QStringLiteral("/page.html"), scheme);
    const int before = server_.requests(QStringLiteral("/page.html"));
    view->setUrl(url);
    QVERIFY(waitForLoad(finished));
    QCOMPARE(server_.requests(QStringLiteral("/page.html")), before + (loads ? 1 : 0));
    const QString shown =
        evaluate(*view->page(), QStringLiteral("{text: document.documentElement"
                                               ".innerText, href: location.href}"))
            .value("text")
            .toString();
    if (loads) {
        QCOMPARE(view->page()->title(), QStringLiteral("Orvane preview fixture"));
    } else {
        QVERIFY2(shown.trimmed().isEmpty(), qPrintable(shown)); // a blank page
        QVERIFY(!view->url());
    }
}

void TestWebView::pageAsksForWindows_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QString>("answer"); // what the page's script got back
    QTest::newRow("alert") << "alert('hello'); r = 'returned'" << QStringList{"alert"}
                           << "returned";
    QTest::newRow("confirm") << "r = confirm('sure?')" << QStringList{"confirm"} << "false";
    QTest::newRow("prompt") << "r = prompt('name?', 'x')" << QStringList{"prompt"} << "null";
    QTest::newRow("print") << "window.print(); r = 'returned'" << QStringList{"print"}
                           << "returned";
    // window.open() is refused before the page could ask for a window
    QTest::newRow("window.open") << "r = String(window.open('/page.html'))" << QStringList{}
                                 << "null";
    QTest::newRow("one after another")
        << "alert(1); confirm(2); prompt(3); alert(4); r = 'returned'"
        << QStringList{"alert", "confirm", "prompt", "alert"} << "returned";
}

// A page's dialogs, print requests and new windows are answered at once, without a window: the
// page's script goes on with the answer, and no window of the engine's appears.
void TestWebView::pageAsksForWindows() {
    QFETCH(QString, script);
    QFETCH(QStringList, refused);
    QFETCH(QString, answer);
    const QString path = QStringLiteral("/asks-%1.html")
                             .arg(QTest::currentDataTag())
                             .replace(QLatin1Char(' '), QLatin1Char('-'));
    server_.page(path, "<!doctype html><html><head><title>asking</title></head><body><script>"
                       "var r; " +
                           script.toUtf8() +
                           "; document.title = 'answered: ' + r;</script></body></html>");
    QStringList seen;
    auto view = std::make_unique<WebEngineWebView>(profile_, 60s, nullptr,
                                                   [&](const QString& what) { seen.append(what); });
    view->resize(360, 225);
    view->show();
    const QList<QWidget*> windowsBefore = QApplication::topLevelWidgets();
    view->setUrl(server_.url(path));
    QVERIFY(runEventLoopUntil([&] { return view->page()->title().startsWith("answered"); }, 30000));
    QCOMPARE(view->page()->title(), QStringLiteral("answered: ") + answer);
    // some requests reach the view a turn later; a window would have been made by then too
    runEventLoopUntil([&] { return seen.size() >= refused.size(); }, 5000);
    runEventLoopFor(200);
    QCOMPARE(seen, refused);
    QCOMPARE(QApplication::topLevelWidgets(), windowsBefore);
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(window == view.get() || !window->isVisible(),
                 qPrintable(window->metaObject()->className()));
}

int main(int argc, char** argv) {
    prepareEngineTestProcess();
    QApplication app(argc, argv);
    TestWebView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webview.moc"
