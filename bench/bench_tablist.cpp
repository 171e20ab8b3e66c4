// The panel's tab list with 10,000 tabs, offscreen: one keystroke in the search field until the
// list has repainted, and one page of scrolling until it has repainted.
#include "BenchStats.h"
#include "BenchTabs.h"

#include "Orvane/platform/UserDefaults.h"
#include "Orvane/providers/BrowserProvider.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/Clock.h"
#include "Orvane/support/Print.h"
#include "Orvane/tabs/BrowserTabsManager.h"
#include "Orvane/ui/TabListView.h"
#include "Orvane/ui/TabRowList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {
// CPU time of this thread in milliseconds: on a shared machine it shows the work done,
// where wall time also counts the waits for a core.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Wall and CPU time of one step.
struct StepTimer {
    std::vector<double> wall, cpu;
    template <typename Step> void measure(Step step) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        step();
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    void print(const char* wallLabel, const char* cpuLabel) const {
        printPercentiles(wallLabel, wall, "ms");
        printPercentiles(cpuLabel, cpu, "ms");
    }
};

// A browser whose tabs are a list in memory.
class ListedBrowser final : public BrowserProvider {
public:
    ListedBrowser(BrowserDefinition definition, QList<BrowserTab> tabs)
        : definition_(std::move(definition))
        , tabs_(std::move(tabs)) {}
    const BrowserDefinition& definition() const override { return definition_; }
    QCoro::Task<QList<BrowserTab>> fetchTabs() override {
        QList<BrowserTab> listed = tabs_;
        co_return listed;
    }
    QCoro::Task<void> activate(BrowserTab) override { co_return; }

private:
    BrowserDefinition definition_;
    QList<BrowserTab> tabs_;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrintCapture quiet; // every keystroke changes the selection, which the manager prints

    // 10,000 tabs over the 14 catalogue browsers
    std::vector<std::unique_ptr<BrowserProvider>> providers;
    const std::vector<QList<BrowserTab>> lists = providerLists(10000);
    for (size_t i = 0; i < lists.size(); ++i) {
        providers.push_back(std::make_unique<ListedBrowser>(
            BrowserDefinition::supportedBrowsers().at(qsizetype(i)), lists[i]));
    }
    Analytics analytics;
    BrowserTabsManager manager(std::move(providers), Clock::system(), analytics, {});
    manager.loadTabs(true);
    if (!QTest::qWaitFor([&] { return !manager.isLoading(); }) || manager.tabs().size() != 10000) {
        std::fprintf(stderr, "the 10,000 tabs did not load\n");
        return 1;
    }

    QTemporaryDir settings;
    UserDefaults defaults(settings.filePath(QStringLiteral("Orvane.conf")));
    TabListView view(manager, defaults, PanelMenuActions{}, Clock::system());
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    QLineEdit& search = *view.searchField();

    // type a query, then take it back: every keystroke filters all 10,000 tabs again
    const QString query = QStringLiteral("item 123");
    StepTimer keystrokes;
    for (int round = 0; round < 10; ++round) {
        for (const QChar c : query) {
            keystrokes.measure([&] {
                QTest::keyClick(&search, c.toLatin1());
                view.repaint();
            });
        }
        for (qsizetype i = 0; i < query.size(); ++i) {
            keystrokes.measure([&] {
                QTest::keyClick(&search, Qt::Key_Backspace);
                view.repaint();
            });
        }
        QCoreApplication::processEvents(); // what the keystrokes queued for the next turn
    }
    keystrokes.print("tab list: keystroke to repaint, 10,000 tabs (target median <= 16 ms)",
                     "tab list: keystroke to repaint, CPU time");

    // jump between distant pages of the full list
    QScrollBar& bar = *view.list()->verticalScrollBar();
    StepTimer scrolls;
    for (int page = 0; page < 200; ++page) {
        scrolls.measure([&] {
            bar.setValue((page * 7919 * bar.pageStep()) % (bar.maximum() + 1));
            view.list()->viewport()->repaint();
        });
    }
    scrolls.print("tab list: scroll and repaint, 10,000 tabs",
                  "tab list: scroll and repaint, CPU time");
    return 0;
}
