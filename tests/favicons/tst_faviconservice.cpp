#include "FaviconTestServer.h"

#include "Orvane/favicons/FaviconService.h"
#include "Orvane/platform/UserDefaults.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
// The service over its own settings file, reaching every host through the test server.
struct ServiceFixture {
    explicit ServiceFixture(double candidateTimeout = 5.0) {
        network.setProxy(server.proxy());
        service = std::make_unique<FaviconService>(*defaults, &network,
                                                   FaviconService::Options{candidateTimeout});
    }

    std::optional<QImage> fetch(const QString& url, int pixelSize = 32) {
        return QCoro::waitFor(service->fetchFavicon(url, pixelSize));
    }
    void setServiceAddress(const QString& address) {
        defaults->setValue(FaviconService::serviceAddressKey, address);
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults =
        std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("Orvane.conf")));
    FaviconTestServer server;
    QNetworkAccessManager network;
    std::unique_ptr<FaviconService> service;
};

// What one host's own icon files cost in requests: two https tries (refused), then http.
QStringList siteRequests(const QString& host) {
    return {QStringLiteral("CONNECT %1:443").arg(host), QStringLiteral("CONNECT %1:443").arg(host),
            QStringLiteral("GET http://%1/favicon.ico").arg(host)};
}

// What one host variant costs at the favicon service `service` (host and path prefix).
QStringList serviceRequests(const QString& service, const QString& host, int size) {
    const QString serviceHost = service.section(QLatin1Char('/'), 0, 0);
    const QString base = QStringLiteral("GET http://%1/%2").arg(service, host);
    return {QStringLiteral("CONNECT %1:443").arg(serviceHost),
            QStringLiteral("CONNECT %1:443").arg(serviceHost),
            base + QStringLiteral("&format=png&size=%1").arg(size),
            base + QStringLiteral("&response=json&size=%1").arg(size)};
}

// A rule of the answers table: "png:<colour>", "json:<body>", "status:<code>", "text:<body>",
// "hang" or "drop".
void applyRule(FaviconTestServer& server, const QString& target, const QString& rule) {
    const QString kind = rule.section(QLatin1Char(':'), 0, 0);
    const QString value = rule.section(QLatin1Char(':'), 1);
    FaviconTestServer::Answer answer;
    if (kind == QLatin1String("png")) {
        server.answerImage(target, QColor(value));
        return;
    }
    if (kind == QLatin1String("json")) {
        server.answerJSON(target, value.toUtf8());
        return;
    }
    if (kind == QLatin1String("redirect")) {
        answer.status = 302;
        answer.location = value.toUtf8();
    }
    answer.contentType = "text/plain";
    answer.hang = kind == QLatin1String("hang");
    answer.drop = kind == QLatin1String("drop");
    if (kind == QLatin1String("status"))
        answer.status = value.toInt();
    if (kind == QLatin1String("text"))
        answer.body = value.toUtf8();
    server.answer(target, answer);
}

QColor colourOf(const std::optional<QImage>& image) {
    return image ? image->pixelColor(0, 0) : QColor();
}
} // namespace

class TestFaviconService : public QObject {
    Q_OBJECT
private slots:
    void candidateOrder_data();
    void candidateOrder();
    void firstWorkingCandidateWins_data();
    void firstWorkingCandidateWins();
    void noNetworkRequest_data();
    void noNetworkRequest();
    void requestRules_data();
    void requestRules();
    void decodingIsBounded_data();
    void decodingIsBounded();
    void hugeIconsAreRefusedThroughTheService();
    void oneFetchPerHostAndSize();
    void clearEndsRunningFetches();
    void cacheIsBoundedByCost();
    void cacheIsBoundedByCount();
    void ownClientFollowsTheUsersProxySettings();
};

void TestFaviconService::candidateOrder_data() {
    QTest::addColumn<QString>("serviceAddress");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("requests");
    const QString svc = QStringLiteral("svc.test");
    QTest::newRow("no service: the site's own files only")
        << ""
        << "https://Example.TEST/some/page?q=1" << 32
        << siteRequests("example.test") + siteRequests("www.example.test");
    QTest::newRow("bare host: both variants at the service before the first site file")
        << svc << "https://example.test/" << 32
        << serviceRequests(svc, "example.test", 32) + serviceRequests(svc, "www.example.test", 32) +
               siteRequests("example.test") + siteRequests("www.example.test");
    QTest::newRow("www host: the bare host second")
        << svc << "http://www.example.test/a" << 16
        << serviceRequests(svc, "www.example.test", 16) + serviceRequests(svc, "example.test", 16) +
               siteRequests("www.example.test") + siteRequests("example.test");
    QTest::newRow("service address with scheme, path prefix and final slash")
        << "https://svc.test/api/v1/"
        << "https://example.test/" << 32
        << serviceRequests("svc.test/api/v1", "example.test", 32) +
               serviceRequests("svc.test/api/v1", "www.example.test", 32) +
               siteRequests("example.test") + siteRequests("www.example.test");
    QTest::newRow("a github page is looked up as the code host")
        << ""
        << "https://someone.github.io/project" << 32
        << siteRequests("github.com") + siteRequests("www.github.com");
    QTest::newRow("international host in its ASCII form")
        << ""
        << "http://bücher.test/" << 32
        << siteRequests("xn--bcher-kva.test") + siteRequests("www.xn--bcher-kva.test");
    QTest::newRow("the bare \"www.\" host has one variant")
        << ""
        << "http://www./" << 32 << siteRequests("www.");
}

void TestFaviconService::candidateOrder() {
    QFETCH(QString, serviceAddress);
    QFETCH(QString, url);
    QFETCH(int, size);
    QFETCH(QStringList, requests);
    ServiceFixture f;
    if (!serviceAddress.isEmpty())
        f.setServiceAddress(serviceAddress);
    QVERIFY(!f.fetch(url, size));
    QCOMPARE(f.server.requests(), requests);
    QCOMPARE(f.service->cachedCount(), 0); // a miss is not cached
}

void TestFaviconService::firstWorkingCandidateWins_data() {
    QTest::addColumn<QStringList>("rules"); // "target|rule"
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("lastRequest");
    const QString png = QStringLiteral("http://svc.test/example.test&format=png&size=32");
    const QString json = QStringLiteral("http://svc.test/example.test&response=json&size=32");
    const QString site = QStringLiteral("http://example.test/favicon.ico");
    const QString image = QStringLiteral("http://img.test/a.png");
    // the site's own icon is green in every row: where nothing before works, it wins
    const QString siteGreen = site + "|png:#00ff00";
    auto row = [&](const char* name, QStringList rules, QColor colour, QString last) {
        QTest::newRow(name) << rules + QStringList{siteGreen} << colour << last;
    };
    row("service image", {png + "|png:#ff0000"}, Qt::red, png);
    row("JSON naming an image",
        {json + "|json:{\"url\":\"" + image + "\"}", image + "|png:#0000ff"}, Qt::blue, image);
    row("JSON: sourceUrl when url is missing",
        {json + "|json:{\"sourceUrl\":\"" + image + "\",\"other\":1}", image + "|png:#0000ff"},
        Qt::blue, image);
    row("JSON: url before sourceUrl",
        {json + "|json:{\"url\":\"" + image + "\",\"sourceUrl\":\"http://img.test/b.png\"}",
         image + "|png:#0000ff", "http://img.test/b.png|png:#ff0000"},
        Qt::blue, image);
    row("404", {png + "|status:404"}, Qt::green, site);
    row("500", {png + "|status:500"}, Qt::green, site);
    row("timeout", {png + "|hang"}, Qt::green, site);
    row("connection closed without an answer", {png + "|drop"}, Qt::green, site);
    row("body neither image nor JSON", {png + "|text:hello"}, Qt::green, site);
    row("JSON naming a local file", {json + "|json:{\"url\":\"file:///etc/hostname\"}"}, Qt::green,
        site);
    row("JSON naming another scheme", {json + "|json:{\"url\":\"ftp://img.test/a.png\"}"},
        Qt::green, site);
    row("JSON naming nothing", {json + "|json:{\"other\":\"http://img.test/a.png\"}"}, Qt::green,
        site);
    row("JSON of another shape",
        {json + "|json:{\"url\":5,\"sourceUrl\":\"" + image + "\"}", image + "|png:#0000ff"},
        Qt::green, site);
    row("JSON naming a missing image", {json + "|json:{\"url\":\"" + image + "\"}"}, Qt::green,
        site);
    row("JSON naming a page that is not an image",
        {json + "|json:{\"url\":\"" + image + "\"}", image + "|text:<html></html>"}, Qt::green,
        site);
}

void TestFaviconService::firstWorkingCandidateWins() {
    QFETCH(QStringList, rules);
    QFETCH(QColor, colour);
    QFETCH(QString, lastRequest);
    // a dead candidate is given up after a short limit; the others keep a safe one
    const bool hangs = rules.join(QLatin1Char(' ')).contains(QLatin1String("|hang"));
    ServiceFixture f(hangs ? 0.5 : 5.0);
    f.setServiceAddress(QStringLiteral("svc.test"));
    for (const QString& rule : rules)
        applyRule(f.server, rule.section(QLatin1Char('|'), 0, 0),
                  rule.section(QLatin1Char('|'), 1));
    QCOMPARE(colourOf(f.fetch(QStringLiteral("https://example.test/page"))), colour);
    QCOMPARE(f.server.requests().last(), QStringLiteral("GET ") + lastRequest);
    QVERIFY(f.server.requests().filter(QStringLiteral("file:")).isEmpty());
    // cached under the tab's own host, wherever the image came from
    const int before = int(f.server.requests().size());
    QCOMPARE(colourOf(f.fetch(QStringLiteral("http://example.test/other"))), colour);
    QCOMPARE(f.server.requests().size(), before);
    QCOMPARE(f.service->cachedCount(), 1);
}

void TestFaviconService::noNetworkRequest_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("fixedIcon");
    QTest::newRow("local file") << "file:///home/user/page.html" << false;
    QTest::newRow("blank page") << "about:blank" << false;
    QTest::newRow("browser page") << "chrome://settings" << false;
    QTest::newRow("script") << "javascript:fetch('http://example.test/')" << false;
    QTest::newRow("ftp") << "ftp://example.test/" << false;
    QTest::newRow("no host") << "http:///favicon.ico" << false;
    QTest::newRow("not a URL") << "" << false;
    QTest::newRow("the publishing site") << "https://medium.com/@someone/post" << true;
    QTest::newRow("its subdomain, in capitals") << "HTTPS://Blog.MEDIUM.com/" << true;
}

void TestFaviconService::noNetworkRequest() {
    QFETCH(QString, url);
    QFETCH(bool, fixedIcon);
    ServiceFixture f;
    f.setServiceAddress(QStringLiteral("svc.test"));
    const std::optional<QImage> image = f.fetch(url);
    QCOMPARE(image.has_value(), fixedIcon);
    if (fixedIcon) {
        const QImage resource(QStringLiteral(":/favicons/Medium-Avatar.png"));
        QVERIFY(!resource.isNull());
        QCOMPARE(*image, resource);
    }
    QCOMPARE(f.server.requests(), QStringList());
    QCOMPARE(f.service->cachedCount(), 0);
}

void TestFaviconService::requestRules_data() {
    QTest::addColumn<QString>("serviceAddress");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("rules"); // "target|rule"
    QTest::addColumn<QColor>("colour");     // invalid: no icon
    QTest::addColumn<QStringList>("never"); // texts no request may contain
    QTest::addColumn<QString>("made");      // a request that must have been made ("" none)
    const QString json = QStringLiteral("http://svc.test/example.test&response=json&size=32");
    const QString site = QStringLiteral("http://example.test/favicon.ico");
    const QString siteGreen = site + "|png:#00ff00";
    const auto named = [&](const QString& url) {
        return QStringList{json + "|json:{\"url\":\"" + url + "\"}", url + "|png:#ff0000",
                           siteGreen};
    };
    QTest::newRow("a site's own favicon.ico answering JSON names nothing")
        << ""
        << "https://example.test/"
        << QStringList{site + "|json:{\"url\":\"http://img.test/a.png\"}",
                       "http://img.test/a.png|png:#0000ff"}
        << QColor() << QStringList{"img.test"} << "GET " + site;
    QTest::newRow("a site's own favicon.ico naming a loopback admin page")
        << "svc.test"
        << "https://example.test/"
        << QStringList{site + "|json:{\"url\":\"http://127.0.0.1:8123/internal/admin?do=1\"}",
                       "http://127.0.0.1:8123/internal/admin?do=1|png:#ff0000"}
        << QColor() << QStringList{"127.0.0.1", "internal"} << "GET " + site;
    QTest::newRow("the service naming a loopback address")
        << "svc.test"
        << "https://example.test/" << named("http://127.0.0.1:8123/internal/admin?token=1")
        << QColor(Qt::green) << QStringList{"127.0.0.1"} << "GET " + site;
    QTest::newRow("the service naming loopback in decimal")
        << "svc.test"
        << "https://example.test/" << named("http://2130706433/admin") << QColor(Qt::green)
        << QStringList{"127.0.0.1", "2130706433"} << "GET " + site;
    QTest::newRow("the service naming localhost")
        << "svc.test"
        << "https://example.test/" << named("http://LOCALHOST./admin") << QColor(Qt::green)
        << QStringList{"localhost"} << "GET " + site;
    QTest::newRow("the service naming a private address")
        << "svc.test"
        << "https://example.test/" << named("http://10.1.2.3/a.png") << QColor(Qt::green)
        << QStringList{"10.1.2.3"} << "GET " + site;
    QTest::newRow("the service naming a link-local address")
        << "svc.test"
        << "https://example.test/" << named("http://169.254.169.254/latest/meta-data")
        << QColor(Qt::green) << QStringList{"169.254"} << "GET " + site;
    QTest::newRow("the service naming a public host")
        << "svc.test"
        << "https://example.test/" << named("http://img.test/a.png") << QColor(Qt::red)
        << QStringList{} << "GET http://img.test/a.png";
    QTest::newRow("a site's icon redirecting into the local network")
        << ""
        << "https://example.test/"
        << QStringList{site + "|redirect:http://127.0.0.1/favicon.ico",
                       "http://127.0.0.1/favicon.ico|png:#ff0000"}
        << QColor() << QStringList{"127.0.0.1"} << "GET " + site;
    QTest::newRow("a site's icon redirecting to another public host")
        << ""
        << "https://example.test/"
        << QStringList{site + "|redirect:http://cdn.test/icon.png",
                       "http://cdn.test/icon.png|png:#0000ff"}
        << QColor(Qt::blue) << QStringList{} << "GET http://cdn.test/icon.png";
    QTest::newRow("a local tab's own icon is fetched from it")
        << "svc.test"
        << "http://192.168.1.1/admin" << QStringList{"http://192.168.1.1/favicon.ico|png:#ff0000"}
        << QColor(Qt::red) << QStringList{"www."} << "GET http://192.168.1.1/favicon.ico";
    QTest::newRow("a local tab's icon redirecting to another local host")
        << ""
        << "http://192.168.1.1/"
        << QStringList{"http://192.168.1.1/favicon.ico|redirect:http://192.168.1.2/x.ico",
                       "http://192.168.1.2/x.ico|png:#ff0000"}
        << QColor() << QStringList{"192.168.1.2"} << "GET http://192.168.1.1/favicon.ico";
    QTest::newRow("a dev server on loopback: its own icon, no www.")
        << ""
        << "http://127.0.0.1:8080/" << QStringList{} << QColor() << QStringList{"www."} << "";
}

void TestFaviconService::requestRules() {
    QFETCH(QString, serviceAddress);
    QFETCH(QString, url);
    QFETCH(QStringList, rules);
    QFETCH(QColor, colour);
    QFETCH(QStringList, never);
    QFETCH(QString, made);
    ServiceFixture f;
    if (!serviceAddress.isEmpty())
        f.setServiceAddress(serviceAddress);
    for (const QString& rule : rules)
        applyRule(f.server, rule.section(QLatin1Char('|'), 0, 0),
                  rule.section(QLatin1Char('|'), 1));
    QCOMPARE(colourOf(f.fetch(url)), colour);
    const QStringList requests = f.server.requests();
    for (const QString& text : never)
        QVERIFY2(requests.filter(text, Qt::CaseInsensitive).isEmpty(),
                 qPrintable(requests.join(QLatin1String("\n"))));
    if (!made.isEmpty())
        QVERIFY2(requests.contains(made), qPrintable(requests.join(QLatin1String("\n"))));
    // its own files, and nothing else (an address's https may be tried more than once)
    if (url.contains(QLatin1String("127.0.0.1:8080")))
        QCOMPARE(QSet<QString>(requests.begin(), requests.end()),
                 QSet<QString>({"CONNECT 127.0.0.1:443", "GET http://127.0.0.1/favicon.ico"}));
}

void TestFaviconService::decodingIsBounded_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QSize>("size"); // invalid: refused
    auto png = [](int width, int height) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    // an ICO whose directory says 256 × 256 around a PNG of any size
    auto ico = [](const QByteArray& image) {
        QByteArray bytes("\0\0\1\0\1\0\0\0\0\0\1\0\x20\0", 14);
        const quint32 size = quint32(image.size());
        const quint32 offset = 22;
        bytes.append(reinterpret_cast<const char*>(&size), 4); // little-endian machine
        bytes.append(reinterpret_cast<const char*>(&offset), 4);
        return bytes + image;
    };
    QTest::newRow("larger than the row: scaled while decoding")
        << png(64, 64) << 32 << QSize(32, 32);
    QTest::newRow("wide") << png(100, 50) << 32 << QSize(32, 16);
    QTest::newRow("smaller than the row: kept") << png(16, 16) << 32 << QSize(16, 16);
    QTest::newRow("at the bound") << png(2048, 8) << 16 << QSize(16, 1);
    QTest::newRow("5000 x 5000 PNG") << png(5000, 5000) << 32 << QSize();
    QTest::newRow("one side too long") << png(4000, 1) << 32 << QSize();
    QTest::newRow("ICO around a 5000 x 5000 PNG") << ico(png(5000, 5000)) << 32 << QSize();
    QTest::newRow("ICO around a small PNG") << ico(png(48, 48)) << 32 << QSize(32, 32);
    QTest::newRow("ICO pointing past its end") << ico(png(48, 48)).left(40) << 32 << QSize();
    QTest::newRow("more than a megabyte") << QByteArray(1024 * 1024 + 1, 'x') << 32 << QSize();
    QTest::newRow("a PNG header alone") << png(64, 64).left(33) << 32 << QSize();
}

void TestFaviconService::decodingIsBounded() {
    QFETCH(QByteArray, body);
    QFETCH(int, pixelSize);
    QFETCH(QSize, size);
    const DecodedIcon decoded = FaviconService::decodeIcon(body, pixelSize, true);
    QCOMPARE(decoded.image.isNull() ? QSize() : decoded.image.size(), size);
    QVERIFY(decoded.namedURL.isEmpty());
}

void TestFaviconService::hugeIconsAreRefusedThroughTheService() {
    ServiceFixture f;
    QImage huge(5000, 5000, QImage::Format_ARGB32);
    huge.fill(Qt::red);
    FaviconTestServer::Answer answer;
    QBuffer buffer(&answer.body);
    buffer.open(QIODevice::WriteOnly);
    huge.save(&buffer, "PNG");
    f.server.answer(QStringLiteral("http://huge.test/favicon.ico"), answer);
    f.server.answerImage(QStringLiteral("http://www.huge.test/favicon.ico"), Qt::blue, 64);
    const std::optional<QImage> image = f.fetch(QStringLiteral("https://huge.test/"), 16);
    QCOMPARE(colourOf(image), QColor(Qt::blue)); // the next candidate, decoded small
    QCOMPARE(image->size(), QSize(16, 16));
    QCOMPARE(f.service->cachedCost(), image->sizeInBytes());
}

void TestFaviconService::oneFetchPerHostAndSize() {
    ServiceFixture f;
    f.server.answerImage(QStringLiteral("http://example.test/favicon.ico"), Qt::red, 16, 50);
    // scheme, path, port and the host's letter case do not matter; asked at the same time
    std::vector<QCoro::Task<std::optional<QImage>>> asking;
    for (const char* url : {"https://example.test/a", "http://EXAMPLE.test/b?c=d",
                            "HTTP://Example.Test:8080/", "https://example.test/a"})
        asking.push_back(f.service->fetchFavicon(QString::fromLatin1(url), 32));
    QCOMPARE(f.service->inFlightCount(), 1);
    for (auto& task : asking)
        QCOMPARE(colourOf(QCoro::waitFor(task)), QColor(Qt::red));
    QCOMPARE(f.server.requests(), siteRequests(QStringLiteral("example.test")));
    QCOMPARE(f.service->cacheKey(QStringLiteral("http://EXAMPLE.test/b"), 32),
             QStringLiteral("example.test#32"));

    // later: from the cache; another size is another fetch, with its size in the key
    QCOMPARE(colourOf(f.fetch(QStringLiteral("https://example.test/z"))), QColor(Qt::red));
    QCOMPARE(f.server.requests().size(), 3);
    f.setServiceAddress(QStringLiteral("svc.test"));
    QCOMPARE(colourOf(f.fetch(QStringLiteral("https://example.test/z"), 16)), QColor(Qt::red));
    QCOMPARE(f.server.requests().mid(3), serviceRequests("svc.test", "example.test", 16) +
                                             serviceRequests("svc.test", "www.example.test", 16) +
                                             siteRequests("example.test"));
    QCOMPARE(f.service->cachedCount(), 2);

    // a miss is tried again the next time
    f.server.clearRequests();
    f.setServiceAddress(QString());
    QVERIFY(!f.fetch(QStringLiteral("http://missing.test/")));
    QVERIFY(!f.fetch(QStringLiteral("http://missing.test/")));
    QCOMPARE(f.server.requests().size(), 12);
}

void TestFaviconService::clearEndsRunningFetches() {
    ServiceFixture f;
    const QString site = QStringLiteral("http://example.test/favicon.ico");
    FaviconTestServer::Answer hang;
    hang.hang = true;
    f.server.answer(site, hang);
    auto first = f.service->fetchFavicon(QStringLiteral("http://example.test/"), 32);
    QTRY_COMPARE(f.server.hangingCount(), 1);
    auto second = f.service->fetchFavicon(QStringLiteral("https://example.test/"), 32);
    f.service->clear();
    QVERIFY(first.isReady());
    QVERIFY(second.isReady());
    QVERIFY(!QCoro::waitFor(first));
    QVERIFY(!QCoro::waitFor(second));
    QCOMPARE(f.service->inFlightCount(), 0);
    QCOMPARE(f.service->cachedCount(), 0);
    QTRY_COMPARE(f.server.hangingCount(), 0); // the request itself was given up

    // a fetch after clear() starts anew
    f.server.answerImage(site, Qt::red);
    QCOMPARE(colourOf(f.fetch(QStringLiteral("http://example.test/"))), QColor(Qt::red));

    // the service going away ends its fetches too
    f.server.answer(QStringLiteral("http://other.test/favicon.ico"), hang);
    auto orphan = f.service->fetchFavicon(QStringLiteral("http://other.test/"), 32);
    QTRY_COMPARE(f.server.hangingCount(), 1);
    f.service.reset();
    QVERIFY(orphan.isReady());
    QVERIFY(!QCoro::waitFor(orphan));
}

void TestFaviconService::cacheIsBoundedByCost() {
    ServiceFixture f;
    // 1024 × 1024 ARGB: 4 MiB each once decoded, so the 10 MiB cache holds two
    const QStringList hosts{"a.test", "b.test", "c.test"};
    for (const QString& host : hosts)
        f.server.answerImage(QStringLiteral("http://%1/favicon.ico").arg(host), Qt::red, 1024);
    // icons are decoded at most at the size asked for: a row of 1024 pixels keeps them whole
    for (const QString& host : hosts)
        QVERIFY(f.fetch(QStringLiteral("http://%1/").arg(host), 1024).has_value());
    QCOMPARE(f.service->cachedCount(), 2);
    QVERIFY(f.service->cachedCost() <= FaviconService::cacheCostLimit);
    QCOMPARE(f.service->cachedCost(), 2 * 1024 * 1024 * 4);
}

void TestFaviconService::cacheIsBoundedByCount() {
    ServiceFixture f;
    const int hosts = int(FaviconService::cacheCountLimit) + 8;
    std::vector<QCoro::Task<std::optional<QImage>>> asking;
    for (int i = 0; i < hosts; ++i) {
        f.server.answerImage(QStringLiteral("http://h%1.test/favicon.ico").arg(i), Qt::red, 1);
        asking.push_back(f.service->fetchFavicon(QStringLiteral("http://h%1.test/").arg(i), 16));
    }
    for (auto& task : asking)
        QVERIFY(QCoro::waitFor(task).has_value());
    QCOMPARE(f.service->cachedCount(), FaviconService::cacheCountLimit);
    // the latest icon is held; asking again for it makes no request
    const qsizetype requests = f.server.requests().size();
    const QString newest = f.server.requests().last().section(QLatin1Char('/'), 2, 2);
    QVERIFY(f.fetch(QStringLiteral("http://%1/").arg(newest), 16).has_value());
    QCOMPARE(f.server.requests().size(), requests);
}

void TestFaviconService::ownClientFollowsTheUsersProxySettings() {
    FaviconTestServer server;
    server.answerImage(QStringLiteral("http://example.test/favicon.ico"), Qt::red);
    const QByteArray proxy =
        QByteArrayLiteral("socks5://127.0.0.1:") + QByteArray::number(server.port());
    qputenv("http_proxy", proxy);
    qputenv("https_proxy", proxy);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("Orvane.conf")));
    FaviconService service(defaults); // with an HTTP client of its own
    const std::optional<QImage> image =
        QCoro::waitFor(service.fetchFavicon(QStringLiteral("https://example.test/"), 32));
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
    QCOMPARE(colourOf(image), QColor(Qt::red));
    QCOMPARE(server.requests(), siteRequests(QStringLiteral("example.test")));
}

QTEST_GUILESS_MAIN(TestFaviconService)
#include "tst_faviconservice.moc"
