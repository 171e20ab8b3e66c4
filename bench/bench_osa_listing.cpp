// Parsing and running the Chromium listing script, as the provider generates it, in the
// interpreter over an in-memory browser of 50 windows × 40 tabs (2,000 tabs): once with plain
// titles, once with a "|" in every title (common: "Inbox | Mail"), which the script escapes.
#include "BenchStats.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/apps/ApplicationRegistry.h"
#include "Orvane/platform/osa/OsaScriptRunner.h"
#include "Orvane/providers/ChromiumBrowserProvider.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {
std::shared_ptr<ApplicationRegistry> bigBrowser(const QString& titleSeparator) {
    QList<InMemoryBrowser::Window> windows;
    qint64 tabId = 1000;
    for (int w = 0; w < 50; ++w) {
        InMemoryBrowser::Window window;
        window.id = 500 + w;
        for (int t = 0; t < 40; ++t) {
            InMemoryBrowser::Tab tab;
            tab.id = ++tabId;
            tab.title = QStringLiteral("Tab %1 of window %2%3a page title of ordinary length")
                            .arg(t)
                            .arg(w)
                            .arg(titleSeparator);
            tab.url =
                QStringLiteral("https://site%1.example.com/path/to/page?query=%2").arg(w).arg(t);
            window.tabs << tab;
        }
        windows << window;
    }
    auto world = std::make_shared<ApplicationRegistry>();
    world->add(std::make_shared<InMemoryBrowser>("Google Chrome",
                                                 InMemoryBrowser::Dictionary::chromium, windows));
    return world;
}

// Median and p99 of 60 runs, after a check that the listing answers every tab.
bool measure(const char* label, const QString& titleSeparator) {
    OsaScriptRunner runner(bigBrowser(titleSeparator));
    const BrowserDefinition& chrome = BrowserDefinition::supportedBrowsers().at(1);
    const QString source = ChromiumBrowserProvider(chrome).listingSource();
    const ScriptRunOutcome first = runner.run(source);
    if (!first.text || first.text->count(u'\n') != 2000) {
        std::fprintf(stderr, "bench_osa_listing: the listing did not answer 2,000 lines\n");
        return false;
    }
    for (int i = 0; i < 5; ++i)
        runner.run(source); // warm-up
    std::vector<double> millis;
    QElapsedTimer timer;
    for (int i = 0; i < 60; ++i) {
        timer.start();
        runner.run(source);
        millis.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    printPercentiles(label, millis, "ms");
    return true;
}
} // namespace

int main() {
    const bool plain =
        measure("Chromium listing, 50 x 40 tabs (target median <= 20 ms)", QStringLiteral(": "));
    const bool escaped = measure("... every title with \"|\", escaped", QStringLiteral(" | "));
    return plain && escaped ? 0 : 1;
}
