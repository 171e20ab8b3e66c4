// Favicons of the panel's tab list: 200 rows over 50 hosts of a local server that answers each
// icon after 20 ms. Favicons are switched on with the list on screen, so every row asks at once
// through the real view, manager and service; printed: the icon requests made (goal: one per
// host) and the time until the last icon is shown (goal: at most 3x one fetch, since hosts are
// fetched concurrently).
#include "FaviconTestServer.h"
#include "UiFixture.h"

#include "Orvane/favicons/FaviconService.h"
#include "Orvane/support/Print.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {
constexpr int rowCount = 200;
constexpr int hostCount = 50;
constexpr int answerDelayMs = 20;
const QString showFaviconsKey = QStringLiteral("showFaviconsInTabList");

QString hostName(int i) {
    return QStringLiteral("host%1.test").arg(i);
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrintCapture quiet; // the manager prints each selection change

    FaviconTestServer server;
    QNetworkAccessManager network;
    network.setProxy(server.proxy());
    UiFixture world({1}, [&](UserDefaults& defaults) {
        return std::make_shared<FaviconService>(defaults, &network);
    });
    world.defaults->setBool(showFaviconsKey, false);
    world.defaults->setInt(QStringLiteral("faviconIconSizeMode"), 1);

    TestProvider& browser = world.browser(0);
    QList<BrowserTab> tabs;
    for (int i = 0; i < rowCount; ++i) {
        tabs.append(
            browser.tab(1, i + 1, QStringLiteral("Tab %1").arg(i + 1),
                        QStringLiteral("https://%1/page/%2").arg(hostName(i % hostCount)).arg(i)));
    }
    browser.setTabs(tabs);
    for (int h = 0; h < hostCount; ++h) {
        server.answerImage(QStringLiteral("http://%1/favicon.ico").arg(hostName(h)),
                           QColor::fromHsv(h * 7, 200, 220), 32, answerDelayMs);
    }
    server.answerImage(QStringLiteral("http://solo.test/favicon.ico"), Qt::red, 32, answerDelayMs);
    if (!world.load())
        return 1;
    world.favicons = world.manager.get(); // as the application wires it
    world.view();

    // one fetch alone: the same candidates and the same 20 ms answer
    QElapsedTimer timer;
    timer.start();
    const std::optional<QImage> solo = QCoro::waitFor(
        world.manager->faviconService().fetchFavicon(QStringLiteral("https://solo.test/"), 32));
    const double oneFetchMs = double(timer.nsecsElapsed()) / 1e6;
    if (!solo)
        return 1;
    server.clearRequests();

    // every row asks at once: favicons switched on while the list is shown
    BrowserTabsManager& manager = *world.manager;
    const std::clock_t cpuStart = std::clock();
    timer.restart();
    world.defaults->setBool(showFaviconsKey, true);
    // an event loop, not QTest::qWaitFor: its 10 ms naps would hold up every network step
    QEventLoop waiting;
    QObject::connect(&manager, &BrowserTabsManager::faviconsByTabIDChanged, &waiting, [&] {
        if (manager.faviconsByTabID().size() == rowCount)
            waiting.quit();
    });
    QTimer::singleShot(30000, &waiting, &QEventLoop::quit);
    if (manager.faviconsByTabID().size() < rowCount)
        waiting.exec();
    const bool allShown = manager.faviconsByTabID().size() == rowCount;
    QCoreApplication::processEvents(); // the repaint that shows the last icon
    const double allMs = double(timer.nsecsElapsed()) / 1e6;
    // all threads: on a busy machine the wall time also counts the waits for a core
    const double cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;

    const QStringList requests = server.requests();
    const auto iconRequests = requests.filter(QStringLiteral("GET ")).size();
    const auto refusedHttps = requests.filter(QStringLiteral("CONNECT ")).size();
    std::printf("favicons: %d rows over %d hosts, each icon answered after %d ms\n", rowCount,
                hostCount, answerDelayMs);
    std::printf("icons shown                 %lld of %d\n",
                static_cast<long long>(manager.faviconsByTabID().size()), rowCount);
    std::printf("icon requests (http GET)    %lld   goal %d: %s\n",
                static_cast<long long>(iconRequests), hostCount,
                iconRequests == hostCount ? "met" : "NOT met");
    std::printf("refused https attempts      %lld   (2 per host before its http icon)\n",
                static_cast<long long>(refusedHttps));
    std::printf("one fetch alone             %.1f ms\n", oneFetchMs);
    std::printf("first request to last icon  %.1f ms   goal <= 3x one fetch (%.1f ms): %s\n", allMs,
                3 * oneFetchMs, allShown && allMs <= 3 * oneFetchMs ? "met" : "NOT met");
    std::printf("                                       vs 3x the %d ms answer (%d ms): %s\n",
                answerDelayMs, 3 * answerDelayMs,
                allShown && allMs <= 3 * answerDelayMs ? "met" : "NOT met");
    std::printf("process CPU time meanwhile   %.1f ms (client, view and server)\n", cpuMs);
    std::fflush(stdout);
    return allShown ? 0 : 1;
}
