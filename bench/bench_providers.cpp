// fetchTabs() of a Chromium-family browser with 2,000 tabs (50 windows x 40 tabs), in memory,
// through provider -> executor -> interpreter -> scriptable browser.
#include "BenchStats.h"
#include "InMemoryWorld.h"
#include "ListingBench.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/providers/ChromiumBrowserProvider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <qcoro/qcorotask.h>

namespace {
QJsonObject bigChrome(int windows, int tabsPerWindow) {
    QJsonArray windowList;
    int tabId = 1;
    for (int w = 0; w < windows; ++w) {
        QJsonArray tabs;
        for (int t = 0; t < tabsPerWindow; ++t, ++tabId) {
            tabs.append(QJsonObject{
                {"id", tabId},
                {"title", QStringLiteral("Page %1 — a fairly ordinary title").arg(tabId)},
                {"url", QStringLiteral("https://site%1.example.com/path/to/page?id=%2")
                            .arg(w)
                            .arg(tabId)}});
        }
        windowList.append(QJsonObject{{"id", 1000 + w}, {"tabs", tabs}});
    }
    return QJsonObject{{"applications", QJsonArray{QJsonObject{{"name", "Google Chrome"},
                                                               {"dictionary", "chromium"},
                                                               {"windows", windowList}}}}};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    InMemoryWorld world(bigChrome(50, 40));
    const BrowserDefinition& chrome = BrowserDefinition::supportedBrowsers().at(1);
    ChromiumBrowserProvider provider(chrome, world.environment());
    qsizetype listed = 0;
    QCoro::waitFor(measureListing(provider, 3, &listed)); // warm-up
    printPercentiles("Chromium fetchTabs, 2,000 tabs in memory (target median <= 30 ms)",
                     QCoro::waitFor(measureListing(provider, 40, &listed)), "ms");
    std::printf("(%lld tabs listed)\n", static_cast<long long>(listed));
    // a listing that came back empty measured nothing
    return listed > 0 ? 0 : 1;
}
