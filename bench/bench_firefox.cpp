// Listing 500 real tabs in 5 windows of a headless Firefox ESR through the provider over
// WebDriver BiDi, next to one raw browsingContext.getTree round trip measured in the same run.
// Titles are not in the tree: the first listing reads every title (waiting at most the title
// limit), later ones only those of pages that changed, so both are shown.
#include "BenchStats.h"
#include "FirefoxProcess.h"
#include "ListingBench.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/bidi/BiDiBrowser.h"
#include "Orvane/platform/bidi/BiDiConnection.h"
#include "Orvane/providers/FirefoxBrowserProvider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <qcoro/qcorotask.h>

namespace {
constexpr int windows = 5;
constexpr int tabsPerWindow = 100;

BiDiReply send(BiDiConnection& connection, const QString& method, const QJsonObject& params) {
    return QCoro::waitFor(connection.call(method, params, QDeadlineTimer(60000)));
}

QString page(int window, int tab) {
    return QStringLiteral("data:text/html,<title>Window %1 tab %2</title>").arg(window).arg(tab);
}

// Opens the tabs all at once, window by window, and waits for them to load.
QCoro::Task<bool> openTabs(BiDiConnection& connection, const QString& firstTab) {
    QString reference = firstTab;
    for (int w = 0; w < windows; ++w) {
        if (w > 0) {
            auto opening = connection.call("browsingContext.create", {{"type", "window"}},
                                           QDeadlineTimer(60000));
            const BiDiReply window = co_await opening;
            if (!window.result)
                co_return false;
            reference = window.result->value("context").toString();
        }
        std::vector<QCoro::Task<BiDiReply>> created;
        for (int t = 1; t < tabsPerWindow; ++t)
            created.push_back(connection.call(
                "browsingContext.create",
                {{"type", "tab"}, {"referenceContext", reference}, {"background", true}},
                QDeadlineTimer(120000)));
        QStringList contexts{reference};
        for (auto& task : created) {
            const BiDiReply tab = co_await task;
            if (!tab.result)
                co_return false;
            contexts.append(tab.result->value("context").toString());
        }
        std::vector<QCoro::Task<BiDiReply>> loads;
        for (int t = 0; t < contexts.size(); ++t)
            loads.push_back(connection.call(
                "browsingContext.navigate",
                {{"context", contexts[t]}, {"url", page(w, t)}, {"wait", "complete"}},
                QDeadlineTimer(120000)));
        for (auto& task : loads) {
            const BiDiReply loaded = co_await task;
            if (!loaded.result)
                co_return false;
        }
    }
    co_return true;
}

std::vector<double> rawTreeRoundTrips(BiDiConnection& connection, int runs, qsizetype* count) {
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        const BiDiReply tree = send(connection, "browsingContext.getTree", {{"maxDepth", 0}});
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        *count = tree.result ? tree.result->value("contexts").toArray().size() : 0;
    }
    return ms;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    FirefoxProcess firefox;
    if (!firefox.start()) {
        std::fprintf(stderr, "firefox did not start: %s\n", qPrintable(firefox.error()));
        return 1;
    }
    const BrowserDefinition& row = BrowserDefinition::supportedBrowsers().at(14);
    auto browser = std::make_shared<BiDiBrowser>("Firefox", "org.mozilla.firefox");
    FirefoxBrowserProvider provider(row, {}, browser);
    QCoro::waitFor(browser->refresh());
    BiDiConnection* connection = browser->connection(firefox.pid());
    if (!connection) {
        std::fprintf(stderr, "Orvane accepts no endpoint of the started Firefox\n");
        return 1;
    }
    const BiDiReply tree = send(*connection, "browsingContext.getTree", {{"maxDepth", 0}});
    const QJsonArray start = tree.result ? tree.result->value("contexts").toArray() : QJsonArray();
    if (start.isEmpty() || !QCoro::waitFor(openTabs(*connection, start[0]["context"].toString()))) {
        std::fprintf(stderr, "the tabs could not be opened\n");
        return 1;
    }

    qsizetype inTree = 0;
    qsizetype listed = 0;
    const std::vector<double> cold = QCoro::waitFor(measureListing(provider, 1, &listed));
    // raw and provider samples alternate, so both see the same browser: right after 500 loads
    // Firefox is still busy, and measuring one series after the other compared two loads
    std::vector<double> raw;
    std::vector<double> warm;
    for (int i = 0; i < 30; ++i) {
        raw.push_back(rawTreeRoundTrips(*connection, 1, &inTree).front());
        warm.push_back(QCoro::waitFor(measureListing(provider, 1, &listed)).front());
    }
    printPercentiles("raw browsingContext.getTree round trip, 500 tabs", raw, "ms");
    printPercentiles("Firefox fetchTabs, every title read (first listing)", cold, "ms");
    printPercentiles("Firefox fetchTabs, 500 tabs in 5 windows (target median <= 100 ms)", warm,
                     "ms");

    const double ratio = median(warm) / median(raw);
    std::printf("fetchTabs median / raw median: %.2fx (target <= 2x: %s); median <= 100 ms: %s\n",
                ratio, ratio <= 2.0 ? "met" : "missed", median(warm) <= 100.0 ? "met" : "missed");
    std::printf("(%lld tabs in the tree, %lld listed)\n", static_cast<long long>(inTree),
                static_cast<long long>(listed));
    return listed == windows * tabsPerWindow ? 0 : 1;
}
