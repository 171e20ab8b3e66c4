#include "FaviconTestServer.h"
#include "UiFixture.h"

#include "Orvane/favicons/FaviconService.h"

#include <QNetworkAccessManager>
#include <QtTest>

namespace {
const QString showFaviconsKey = QStringLiteral("showFaviconsInTabList");

// The manager over in-memory browsers and a real favicon service reaching the test server.
struct ManagerFixture {
    ManagerFixture()
        : world({1}, [this](UserDefaults& defaults) {
            network.setProxy(server.proxy());
            return std::make_shared<FaviconService>(defaults, &network);
        }) {
        world.defaults->setBool(showFaviconsKey, true);
    }

    // Tabs "Tab 1" … of the first browser, one per URL, loaded.
    bool loadTabs(const QStringList& urls) {
        QList<BrowserTab> tabs;
        for (qsizetype i = 0; i < urls.size(); ++i)
            tabs.append(
                world.browser(0).tab(1, i + 1, QStringLiteral("Tab %1").arg(i + 1), urls[i]));
        world.browser(0).setTabs(tabs);
        return world.load();
    }
    BrowserTabsManager& manager() { return *world.manager; }
    // Starts the icon fetch of tab i, whose site answers red only when the server releases it;
    // true once the request waits at the server.
    bool fetchHeld(int i) {
        const BrowserTab tab = manager().tabs().at(i);
        FaviconTestServer::Answer held;
        held.body = FaviconTestServer::png(Qt::red);
        held.held = true;
        server.answer(QStringLiteral("http://%1/favicon.ico").arg(QUrl(tab.url).host()), held);
        manager().loadFavicon(tab, 32);
        return QTest::qWaitFor([&] { return server.hangingCount() == 1; });
    }
    QString idOf(int i) { return manager().tabs().at(i).id; }
    QStringList iconIDs() {
        QStringList ids = manager().faviconsByTabID().keys();
        ids.sort();
        return ids;
    }
    QStringList idsOf(std::initializer_list<int> positions) {
        QStringList ids;
        for (const int i : positions)
            ids.append(idOf(i));
        ids.sort();
        return ids;
    }

    FaviconTestServer server;
    QNetworkAccessManager network;
    UiFixture world;
};

QColor colourOf(const std::optional<QImage>& image) {
    return image ? image->pixelColor(0, 0) : QColor();
}
} // namespace

class TestManagerFavicons : public QObject {
    Q_OBJECT
private slots:
    void rowsOfOneHostShareOneFetch();
    void reloadKeepsOnlyIconsOfTheSameTabs_data();
    void reloadKeepsOnlyIconsOfTheSameTabs();
    void reloadCancelsTheTaskOfAVanishedTab();
    void blankTabNavigatingGetsTheNewSitesIcon();
    void resultsAfterSwitchingOffAreDropped();
    void managerGoneDuringAFetch();
};

void TestManagerFavicons::rowsOfOneHostShareOneFetch() {
    ManagerFixture f;
    f.server.answerImage(QStringLiteral("http://example.test/favicon.ico"), Qt::red, 16, 30);
    f.server.answerImage(QStringLiteral("http://other.test/favicon.ico"), Qt::blue);
    QVERIFY(f.loadTabs(
        {"https://example.test/a", "https://example.test/b", "http://other.test/", "about:blank"}));
    QSignalSpy changes(&f.manager(), &BrowserTabsManager::faviconsByTabIDChanged);
    f.manager().loadFavicons(f.manager().tabs(), 32);
    f.manager().loadFavicons(f.manager().tabs(), 32); // asked twice: nothing more starts
    QTRY_COMPARE(f.iconIDs(), f.idsOf({0, 1, 2}));
    QTRY_VERIFY(f.manager().faviconTaskTabIDs().isEmpty()); // the blank page's task ends too
    QCOMPARE(colourOf(f.manager().favicon(f.idOf(1))), QColor(Qt::red));
    QCOMPARE(colourOf(f.manager().favicon(f.idOf(2))), QColor(Qt::blue));
    QVERIFY(!f.manager().favicon(f.idOf(3)));
    QCOMPARE(f.server.requests().filter(QStringLiteral("example.test/favicon.ico")).size(), 1);
    QCOMPARE(f.server.requests().size(), 6); // two hosts × (two https tries + one http)
    QVERIFY(changes.size() >= 2);
}

void TestManagerFavicons::reloadKeepsOnlyIconsOfTheSameTabs_data() {
    QTest::addColumn<QStringList>("urlsAfter");
    QTest::addColumn<bool>("showFavicons");
    QTest::addColumn<QList<int>>("kept");      // positions of the first list
    QTest::addColumn<QList<int>>("refetched"); // tabs on a new site: that site's (blue) icon
    const QStringList before{"https://a.test/1", "https://b.test/1", "https://c.test/1"};
    QTest::newRow("nothing changed") << before << true << QList<int>{0, 1, 2} << QList<int>{};
    QTest::newRow("the last tab closed") << QStringList{"https://a.test/1", "https://b.test/1"}
                                         << true << QList<int>{0, 1} << QList<int>{};
    // ids are positional: the tab that moved up must not inherit the closed tab's icon, and it
    // gets its own site's icon (z.test stands for c.test here: both answer blue below)
    QTest::newRow("the first tab closed, the others moved up")
        << QStringList{"https://b.test/1", "https://z.test/1"} << true << QList<int>{}
        << QList<int>{0, 1};
    QTest::newRow("another page of the same site")
        << QStringList{"http://A.test/2", "https://b.test/1", "https://c.test/1"} << true
        << QList<int>{0, 1, 2} << QList<int>{};
    QTest::newRow("navigated to another site")
        << QStringList{"https://a.test/1", "https://z.test/", "https://c.test/1"} << true
        << QList<int>{0, 2} << QList<int>{1};
    QTest::newRow("favicons switched off") << before << false << QList<int>{} << QList<int>{};
}

void TestManagerFavicons::reloadKeepsOnlyIconsOfTheSameTabs() {
    QFETCH(QStringList, urlsAfter);
    QFETCH(bool, showFavicons);
    QFETCH(QList<int>, kept);
    QFETCH(QList<int>, refetched);
    ManagerFixture f;
    for (const char* host : {"a.test", "b.test", "c.test"})
        f.server.answerImage(QStringLiteral("http://%1/favicon.ico").arg(QLatin1String(host)),
                             Qt::red);
    f.server.answerImage(QStringLiteral("http://z.test/favicon.ico"), Qt::blue);
    QVERIFY(f.loadTabs({"https://a.test/1", "https://b.test/1", "https://c.test/1"}));
    f.manager().loadFavicons(f.manager().tabs(), 32);
    QTRY_COMPARE(f.manager().faviconsByTabID().size(), 3);
    QStringList keptIDs;
    for (const int i : kept)
        keptIDs.append(f.idOf(i));
    keptIDs.sort();

    f.world.defaults->setBool(showFaviconsKey, showFavicons);
    QVERIFY(f.loadTabs(urlsAfter));
    if (refetched.isEmpty()) {
        QCOMPARE(f.iconIDs(), keptIDs);
        QVERIFY(f.manager().faviconTaskTabIDs().isEmpty()); // no fetch starts on a reload
        return;
    }
    // only the rows that asked before and now show another site fetch again
    QStringList expected = keptIDs;
    for (const int i : refetched)
        expected.append(f.idOf(i));
    expected.sort();
    QTRY_COMPARE(f.iconIDs(), expected);
    for (const int i : refetched) {
        const QColor colour =
            QUrl(urlsAfter[i]).host() == "z.test" ? QColor(Qt::blue) : QColor(Qt::red);
        QCOMPARE(colourOf(f.manager().favicon(f.idOf(i))), colour);
    }
    QTRY_VERIFY(f.manager().faviconTaskTabIDs().isEmpty());
}

void TestManagerFavicons::blankTabNavigatingGetsTheNewSitesIcon() {
    ManagerFixture f;
    f.server.answerImage(QStringLiteral("http://new.test/favicon.ico"), Qt::blue);
    QVERIFY(f.loadTabs({"about:blank", "https://new.test/"}));
    f.manager().loadFavicon(f.manager().tabs().at(0), 16); // the row came on screen: no icon
    QTRY_VERIFY(f.manager().faviconTaskTabIDs().isEmpty());
    QVERIFY(!f.manager().favicon(f.idOf(0)));
    QVERIFY(f.loadTabs({"https://new.test/a", "https://new.test/"}));
    QTRY_COMPARE(colourOf(f.manager().favicon(f.idOf(0))), QColor(Qt::blue));
    QVERIFY(!f.manager().favicon(f.idOf(1))); // never on screen, never asked
}

void TestManagerFavicons::reloadCancelsTheTaskOfAVanishedTab() {
    ManagerFixture f;
    QVERIFY(f.loadTabs({"https://stays.test/", "https://gone.test/"}));
    const QString goneID = f.idOf(1);
    QVERIFY(f.fetchHeld(1));
    QCOMPARE(f.manager().faviconTaskTabIDs(), QList<QString>{goneID});

    QVERIFY(f.loadTabs({"https://stays.test/"}));
    QVERIFY(f.manager().faviconTaskTabIDs().isEmpty());
    QSignalSpy answered(&f.server, &FaviconTestServer::answered);
    f.server.releaseHeld();
    QTRY_VERIFY(!answered.isEmpty());
    // the fetch itself ran on and filled the cache; the cancelled task stored nothing
    QTRY_COMPARE(f.manager().faviconService().cachedCount(), 1);
    QVERIFY(f.manager().faviconsByTabID().isEmpty());

    // the tab coming back gets its icon from the cache
    QVERIFY(f.loadTabs({"https://stays.test/", "https://gone.test/"}));
    const int requests = int(f.server.requests().size());
    f.manager().loadFavicon(f.manager().tabs().at(1), 32);
    QTRY_COMPARE(colourOf(f.manager().favicon(goneID)), QColor(Qt::red));
    QCOMPARE(f.server.requests().size(), requests);
}

void TestManagerFavicons::resultsAfterSwitchingOffAreDropped() {
    ManagerFixture f;
    QVERIFY(f.loadTabs({"https://late.test/"}));
    QVERIFY(f.fetchHeld(0));

    f.world.defaults->setBool(showFaviconsKey, false);
    f.manager().loadFavicon(f.manager().tabs().at(0), 32); // off: asks for nothing
    QSignalSpy answered(&f.server, &FaviconTestServer::answered);
    f.server.releaseHeld();
    QTRY_VERIFY(!answered.isEmpty());
    QTRY_VERIFY(f.manager().faviconTaskTabIDs().isEmpty());
    QVERIFY(f.manager().faviconsByTabID().isEmpty());
    QCOMPARE(f.server.requests().filter(QStringLiteral("GET")).size(), 1);
}

void TestManagerFavicons::managerGoneDuringAFetch() {
    ManagerFixture f;
    QVERIFY(f.loadTabs({"https://slow.test/"}));
    QVERIFY(f.fetchHeld(0));
    f.world.manager.reset(); // its service ends the fetch; the task must not reach the manager
    QTRY_COMPARE(f.server.hangingCount(), 0);
}

QTEST_MAIN(TestManagerFavicons)
#include "tst_managerfavicons.moc"
