// Parsing and running the Chromium listing script in the interpreter over an in-memory browser
// of 50 windows × 40 tabs (2,000 tabs).
#include "BenchStats.h"

#include "Orvane/platform/apps/ApplicationRegistry.h"
#include "Orvane/platform/osa/OsaScriptRunner.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {
// The providers' Chromium listing, as they generate it.
const char* const kListing = "tell application \"System Events\"\n"
                             "    set isRunning to (exists process \"Google Chrome\")\n"
                             "end tell\n"
                             "if not isRunning then return \"NOT_RUNNING\"\n"
                             "set output to \"\"\n"
                             "tell application \"Google Chrome\"\n"
                             "    set windowCount to number of windows\n"
                             "    repeat with i from 1 to windowCount\n"
                             "        try\n"
                             "            set windowLines to \"\"\n"
                             "            set wid to id of window i\n"
                             "            set tabTitles to title of every tab of window i\n"
                             "            set tabURLs to URL of every tab of window i\n"
                             "            set tabIds to {}\n"
                             "            try\n"
                             "                set tabIds to id of every tab of window i\n"
                             "            end try\n"
                             "            set tabCount to count of tabTitles\n"
                             "            if (count of tabURLs) < tabCount then set tabCount to "
                             "count of tabURLs\n"
                             "            repeat with t from 1 to tabCount\n"
                             "                set tabIdText to \"\"\n"
                             "                if t ≤ (count of tabIds) then set tabIdText to (item "
                             "t of tabIds) as text\n"
                             "                set windowLines to windowLines & i & \"||\" & t & "
                             "\"||\" & (item t of tabTitles) & \"||\" & (item t of tabURLs) & "
                             "\"||\" & wid & \"||\" & tabIdText & linefeed\n"
                             "            end repeat\n"
                             "            set output to output & windowLines\n"
                             "        end try\n"
                             "    end repeat\n"
                             "end tell\n"
                             "return output\n";

std::shared_ptr<ApplicationRegistry> bigBrowser() {
    QList<InMemoryBrowser::Window> windows;
    qint64 tabId = 1000;
    for (int w = 0; w < 50; ++w) {
        InMemoryBrowser::Window window;
        window.id = 500 + w;
        for (int t = 0; t < 40; ++t) {
            InMemoryBrowser::Tab tab;
            tab.id = ++tabId;
            tab.title = QStringLiteral("Tab %1 of window %2: a page title of ordinary length")
                            .arg(t)
                            .arg(w);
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
} // namespace

int main() {
    OsaScriptRunner runner(bigBrowser());
    const QString source = QString::fromUtf8(kListing);
    const ScriptRunOutcome first = runner.run(source);
    if (!first.text || first.text->count(u'\n') != 2000) {
        std::fprintf(stderr, "bench_osa_listing: the listing did not answer 2,000 lines\n");
        return 1;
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
    printPercentiles("Chromium listing, 50 x 40 tabs (target median <= 20 ms)", millis, "ms");
    return 0;
}
