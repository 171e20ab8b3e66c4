// Listing 500 real tabs in 5 windows of a headless Chromium through provider -> executor ->
// interpreter -> DevTools, next to one raw Target.getTargets round trip measured in the same run.
#include "BenchStats.h"
#include "ChromiumProcess.h"
#include "ListingBench.h"
#include "OwnProcessTable.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/LinuxWorkspace.h"
#include "Orvane/platform/devtools/LinuxScriptRunner.h"
#include "Orvane/providers/ChromiumBrowserProvider.h"
#include "Orvane/scripting/AppleScriptExecutor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <qcoro/qcorotask.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr int windows = 5;
    constexpr int tabsPerWindow = 100;
    // one renderer serves many blank tabs; the tabs themselves are what is listed
    ChromiumProcess browser(true, {"--renderer-process-limit=4"});
    if (!browser.start()) {
        std::fprintf(stderr, "chromium did not start: %s\n", qPrintable(browser.error()));
        return 1;
    }
    for (int w = 0; w < windows; ++w) {
        for (int t = 0; t < tabsPerWindow - (w == 0 ? 1 : 0); ++t)
            browser.openTab(QStringLiteral("about:blank#w%1t%2").arg(w).arg(t), t == 0 && w > 0);
    }

    // the browser may keep a tab of its own beside ours: what is open is what must be listed
    const qsizetype open = browser.tabTargets().size();
    if (open < windows * tabsPerWindow) {
        std::fprintf(stderr, "only %lld tabs opened\n", static_cast<long long>(open));
        return 1;
    }
    std::vector<double> raw;
    QElapsedTimer timer;
    for (int i = 0; i < 30; ++i) {
        timer.start();
        browser.tabTargets();
        raw.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    // only this benchmark's Chromium is listed, whatever else runs on the machine
    const OwnProcessTable table(browser.pid());
    auto runner = std::make_shared<LinuxScriptRunner>(
        QList<LinuxScriptRunner::Browser>{{"org.chromium.Chromium", "Chromium"}}, table.root());
    AppleScriptExecutor executor(runner);
    LinuxWorkspace workspace(LinuxWorkspace::defaultDataDirs(), table.root());
    ProviderEnvironment environment;
    environment.executor = &executor;
    environment.workspace = &workspace;
    ChromiumBrowserProvider provider(BrowserDefinition::supportedBrowsers().at(3), environment);
    qsizetype listed = 0;
    // the first listing asks each tab's window, all at once
    const std::vector<double> first = QCoro::waitFor(measureListing(provider, 1, &listed));
    printPercentiles("raw Target.getTargets round trip, 500 tabs", raw, "ms");
    printPercentiles("Chromium fetchTabs, first listing of the 500 tabs", first, "ms");
    const std::vector<double> listings = QCoro::waitFor(measureListing(provider, 30, &listed));
    printPercentiles("Chromium fetchTabs, 500 real tabs in 5 windows (target median <= 100 ms)",
                     listings, "ms");
    const double ratio = median(listings) / median(raw);
    char measured[96];
    std::snprintf(measured, sizeof measured, "%.1f vs %.1f ms raw (%.2fx)", median(listings),
                  median(raw), ratio);
    printGoal("500 Chromium tabs: listing vs raw Target.getTargets (medians)", measured, "<= 1.5x",
              ratio <= 1.5);
    std::printf("(%lld tabs listed of %lld open)\n", static_cast<long long>(listed),
                static_cast<long long>(open));
    return listed == open ? 0 : 1; // a listing that missed tabs measured something else
}
