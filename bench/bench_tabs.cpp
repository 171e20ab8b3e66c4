// Merging the lists of all 14 providers (10,000 tabs) and filtering them with a short query.
#include "BenchStats.h"
#include "BenchTabs.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/tabs/BrowserTabsManager.h"
#include "Orvane/tabs/TabFilter.h"

#include <QCoreApplication>
#include <QElapsedTimer>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto lists = providerLists(10000);
    QHash<QUuid, int> order;
    for (int i = 0; i < BrowserDefinition::supportedBrowsers().size(); ++i)
        order.insert(BrowserDefinition::supportedBrowsers()[i].id, i);

    std::vector<double> mergeMs;
    QList<BrowserTab> merged;
    QElapsedTimer timer;
    for (int run = 0; run < 200; ++run) {
        timer.start();
        merged = BrowserTabsManager::mergeTabs(lists, order);
        mergeMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    printPercentiles("merge+sort 10,000 tabs of 14 providers (target median <= 5 ms)", mergeMs,
                     "ms");

    std::vector<double> filterMs;
    qsizetype matches = 0;
    for (int run = 0; run < 200; ++run) {
        timer.start();
        matches = TabFilter::filteredTabs(merged, QStringLiteral("doc")).size();
        filterMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    printPercentiles("filter 10,000 tabs by \"doc\" (target median <= 2 ms)", filterMs, "ms");
    std::printf("(%lld matches)\n", static_cast<long long>(matches));
    return 0;
}
