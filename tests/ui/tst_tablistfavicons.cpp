#include "FaviconTestServer.h"
#include "UiFixture.h"

#include "Orvane/favicons/FaviconService.h"

#include "Orvane/ui/TabRowDelegate.h"
#include "Orvane/ui/TabRowList.h"

#include <QCursor>
#include <QDir>
#include <QHash>
#include <QNetworkAccessManager>
#include <QScrollBar>
#include <QtTest>

namespace {
// Favicon bookkeeping that records what the list asks of it, in order.
class RecordingFavicons final : public FaviconSource {
public:
    std::optional<QImage> favicon(const QString& tabId) const override {
        const auto found = images.constFind(tabId);
        return found == images.constEnd() ? std::nullopt : std::optional(*found);
    }
    void loadFavicon(const BrowserTab& tab, int pixelSize) override {
        log.append(QStringLiteral("row %1@%2").arg(tab.title).arg(pixelSize));
    }
    void loadFavicons(const QList<BrowserTab>& tabs, int pixelSize) override {
        log.append(QStringLiteral("load %1@%2").arg(tabs.size()).arg(pixelSize));
    }
    void clearFavicons() override {
        log.append(QStringLiteral("clear"));
        images.clear();
    }
    int currentFaviconPixelSize() const override { return pixelSize; }
    void setCurrentFaviconPixelSize(int size) override {
        log.append(QStringLiteral("size %1").arg(size));
        pixelSize = size;
    }
    void observeFavicons(QObject*, std::function<void()> changed) override {
        changed_ = std::move(changed);
    }

    // An icon arrives for a tab.
    void deliver(const QString& tabId, const QImage& image) {
        images.insert(tabId, image);
        changed_();
    }

    QStringList log;
    QHash<QString, QImage> images;
    int pixelSize = 32;

private:
    std::function<void()> changed_;
};

QStringList rowRequests(const QStringList& log) {
    return log.filter(QRegularExpression(QStringLiteral("^row ")));
}

// Whether the favicon frame of `row` shows `colour` (the favicon is the row's first element,
// left of the text and vertically centred).
bool rowShowsIcon(TabRowList& list, int row, QColor colour) {
    const QRect frame = list.visualRect(list.model()->index(row, 0));
    const QImage image = list.viewport()->grab().toImage();
    for (int x = frame.left(); x < frame.left() + 60; ++x) {
        const QColor pixel = image.pixelColor(x, frame.center().y());
        if (qAbs(pixel.red() - colour.red()) < 40 && qAbs(pixel.green() - colour.green()) < 40 &&
            qAbs(pixel.blue() - colour.blue()) < 40)
            return true;
    }
    return false;
}

// The real manager and service, the sites and the favicon service on the local server; icons
// on, 32 pixels.
struct ServedIcons {
    ServedIcons() {
        network.setProxy(server.proxy());
        f.defaults->setBool(QStringLiteral("showFaviconsInTabList"), true);
        f.defaults->setInt(QStringLiteral("faviconIconSizeMode"), 1);
    }
    FaviconTestServer server;
    QNetworkAccessManager network;
    UiFixture f{{1}, [this](UserDefaults& defaults) {
                    return std::make_shared<FaviconService>(defaults, &network);
                }};
};

QImage solid(QColor colour) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}
} // namespace

class TestTabListFavicons : public QObject {
    Q_OBJECT
private slots:
    void init();
    void rowsAskWhenTheyComeOnScreen();
    void arrivedIconReplacesTheGlobe();
    void switches_data();
    void switches();
    void rowsShowServedIcons();
    void rowFollowsItsTabToAnotherSite();
};

void TestTabListFavicons::init() {
    QCursor::setPos(QPoint(400, 20)); // over the search field, away from the rows
    QCoreApplication::processEvents();
}

void TestTabListFavicons::rowsAskWhenTheyComeOnScreen() {
    UiFixture f;
    RecordingFavicons favicons;
    f.favicons = &favicons;
    QVERIFY(f.loadTabs(60));
    TabRowList& list = *f.view().list();
    settle();
    const QStringList first = rowRequests(favicons.log);
    const int onScreen = list.indexAt(QPoint(10, list.viewport()->height() - 1)).row() + 1;
    QVERIFY(onScreen > 5 && onScreen < 20);
    QCOMPARE(first.size(), onScreen);
    QCOMPARE(first.first(), QStringLiteral("row Tab 1@32"));

    // a scroll asks for the rows it brings, never again for those that stayed
    QScrollBar& bar = *list.verticalScrollBar();
    bar.setValue(bar.value() + list.viewport()->height() / 2);
    settle();
    bar.setValue(bar.maximum());
    settle();
    const QStringList all = rowRequests(favicons.log);
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), all.size());
    QVERIFY(all.contains(QStringLiteral("row Tab 60@32")));
    QVERIFY(!all.contains(QStringLiteral("row Tab 30@32"))); // never on screen
}

void TestTabListFavicons::arrivedIconReplacesTheGlobe() {
    UiFixture f;
    RecordingFavicons favicons;
    f.favicons = &favicons;
    QVERIFY(f.loadTabs(3));
    TabRowList& list = *f.view().list();
    settle();
    auto faviconCentre = [&](int row) { return rowShowsIcon(list, row, Qt::red); };
    QVERIFY(!faviconCentre(0));
    favicons.deliver(f.manager->tabs().at(0).id, solid(Qt::red));
    QTRY_VERIFY(faviconCentre(0));
    QVERIFY(!faviconCentre(1)); // still the globe

    // switched off: no favicon column, even for an icon already held
    f.defaults->setBool(QStringLiteral("showFaviconsInTabList"), false);
    QTRY_VERIFY(!faviconCentre(0));
}

void TestTabListFavicons::switches_data() {
    QTest::addColumn<bool>("showAtStart");
    QTest::addColumn<int>("sizeModeAtStart");
    QTest::addColumn<QString>("changedKey"); // empty: nothing changes while shown
    QTest::addColumn<QVariant>("changedValue");
    QTest::addColumn<QStringList>("log");
    const QStringList rows32{"row Tab 1@32", "row Tab 2@32", "row Tab 3@32"};
    const QStringList rows16{"row Tab 1@16", "row Tab 2@16", "row Tab 3@16"};
    QTest::newRow("shown as set") << true << 1 << "" << QVariant() << rows32;
    QTest::newRow("shown with favicons off")
        << false << 1 << "" << QVariant() << QStringList{"clear"};
    QTest::newRow("shown small while the icons are large")
        << true << 0 << "" << QVariant() << QStringList{"size 16", "clear"} + rows16;
    QTest::newRow("switched off") << true << 1 << "showFaviconsInTabList" << QVariant(false)
                                  << rows32 + QStringList{"clear"};
    QTest::newRow("switched on") << false << 1 << "showFaviconsInTabList" << QVariant(true)
                                 << QStringList{"clear", "load 3@32"};
    QTest::newRow("made small") << true << 1 << "faviconIconSizeMode" << QVariant(0)
                                << rows32 + QStringList{"size 16", "clear", "load 3@16"} + rows16;
    QTest::newRow("another small mode: same size, loaded again")
        << true << 0 << "faviconIconSizeMode" << QVariant(2)
        << QStringList{"size 16", "clear"} + rows16 + QStringList{"load 3@16"} + rows16;
}

void TestTabListFavicons::switches() {
    QFETCH(bool, showAtStart);
    QFETCH(int, sizeModeAtStart);
    QFETCH(QString, changedKey);
    QFETCH(QVariant, changedValue);
    QFETCH(QStringList, log);
    UiFixture f;
    RecordingFavicons favicons;
    f.favicons = &favicons;
    f.defaults->setBool(QStringLiteral("showFaviconsInTabList"), showAtStart);
    f.defaults->setInt(QStringLiteral("faviconIconSizeMode"), sizeModeAtStart);
    QVERIFY(f.loadTabs(3));
    f.view();
    settle();
    if (!changedKey.isEmpty()) {
        f.defaults->setValue(changedKey, changedValue);
        settle();
    }
    QCOMPARE(favicons.log, log);
}

void TestTabListFavicons::rowsShowServedIcons() {
    ServedIcons served;
    FaviconTestServer& server = served.server;
    UiFixture& f = served.f;
    f.defaults->setValue(FaviconService::serviceAddressKey, QStringLiteral("svc.test"));
    const QColor orange(255, 140, 0), blue(30, 60, 220), green(20, 180, 60);
    server.answerImage(QStringLiteral("http://svc.test/example.test&format=png&size=32"), orange,
                       32);
    server.answerImage(QStringLiteral("http://svc.test/example.test&format=png&size=16"), green,
                       16);
    server.answerImage(QStringLiteral("http://other.test/favicon.ico"), blue, 32);
    TestProvider& browser = f.browser(0);
    browser.setTabs(
        {browser.tab(1, 1, QStringLiteral("Example"), QStringLiteral("https://example.test/a")),
         browser.tab(1, 2, QStringLiteral("Example again"),
                     QStringLiteral("http://www.EXAMPLE.test/b")),
         browser.tab(1, 3, QStringLiteral("Other"), QStringLiteral("https://other.test/")),
         browser.tab(1, 4, QStringLiteral("Local file"), QStringLiteral("file:///tmp/x"))});
    QVERIFY(f.load());
    f.favicons = f.manager.get(); // as the application wires it
    TabRowList& list = *f.view().list();
    QTRY_VERIFY2(rowShowsIcon(list, 0, orange), qPrintable(server.requests().join(u'\n')));
    QTRY_VERIFY(rowShowsIcon(list, 2, blue));
    QTRY_VERIFY(rowShowsIcon(list, 1, orange)); // found through its bare "example.test" variant
    QVERIFY(!rowShowsIcon(list, 3, orange) && !rowShowsIcon(list, 3, blue));
    QDir().mkpath(QStringLiteral(ORVANE_SCREENSHOT_DIR));
    QVERIFY(f.view().grab().save(QStringLiteral(ORVANE_SCREENSHOT_DIR "/tablist-favicons.png")));

    // made small: every icon is fetched anew, with the new size in the key and the URLs
    server.clearRequests();
    f.defaults->setInt(QStringLiteral("faviconIconSizeMode"), 0);
    QTRY_VERIFY(rowShowsIcon(list, 0, green));
    QTRY_VERIFY(rowShowsIcon(list, 1, green));
    QTRY_VERIFY(rowShowsIcon(list, 2, blue)); // the site's own file, whatever its size
    QCOMPARE(f.manager->currentFaviconPixelSize(), 16);
    QVERIFY(server.requests().contains(
        QStringLiteral("GET http://svc.test/example.test&format=png&size=16")));
    QVERIFY(server.requests().filter(QStringLiteral("size=32")).isEmpty());
    QCOMPARE(f.manager->faviconService().cacheKey(QStringLiteral("https://example.test/a"), 16),
             QStringLiteral("example.test#16"));
    QVERIFY(
        f.view().grab().save(QStringLiteral(ORVANE_SCREENSHOT_DIR "/tablist-favicons-small.png")));

    // switched off: the globe column goes and late answers are dropped
    f.defaults->setBool(QStringLiteral("showFaviconsInTabList"), false);
    QTRY_VERIFY(f.manager->faviconsByTabID().isEmpty());
    QVERIFY(!rowShowsIcon(list, 0, green));
}

void TestTabListFavicons::rowFollowsItsTabToAnotherSite() {
    ServedIcons served;
    FaviconTestServer& server = served.server;
    UiFixture& f = served.f;
    const QColor blue(30, 60, 220), orange(255, 140, 0);
    server.answerImage(QStringLiteral("http://before.test/favicon.ico"), blue, 32);
    server.answerImage(QStringLiteral("http://after.test/favicon.ico"), orange, 32);
    TestProvider& browser = f.browser(0);
    browser.setTabs(
        {browser.tab(1, 1, QStringLiteral("Page"), QStringLiteral("https://before.test/")),
         browser.tab(1, 2, QStringLiteral("Still"), QStringLiteral("https://before.test/b"))});
    QVERIFY(f.load());
    f.favicons = f.manager.get();
    TabRowList& list = *f.view().list();
    QTRY_VERIFY(rowShowsIcon(list, 0, blue));

    // the tab follows a link to another site: same row, same id, the new site's icon
    QList<BrowserTab> tabs = browser.currentTabs();
    tabs[0].url = QStringLiteral("https://after.test/landing");
    browser.setTabs(tabs);
    QVERIFY(f.load());
    QTRY_VERIFY2(rowShowsIcon(list, 0, orange), qPrintable(server.requests().join(u'\n')));
    QVERIFY(rowShowsIcon(list, 1, blue));
}

QTEST_MAIN(TestTabListFavicons)
#include "tst_tablistfavicons.moc"
