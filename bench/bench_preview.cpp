// The page preview, on a display of its own (xvfb-run) against a page of a local server. This
// process stands for Orvane: its memory before any preview, while the helper runs and after the
// helper has ended (the real idle limit, a minute); the helper's own memory with its engine; and
// the time from asking for a preview until the page's colour is on the screen, with no helper
// running (cold), with the helper started when the pointer came to rest on the row (the panel's
// 0.4 s delay before it asks), and with the helper already running.
#include "../tests/favicons/PageServer.h"
#include "../tests/support/EventLoopWait.h"
#include "BenchDisplay.h"
#include "BenchMemory.h"
#include "BenchStats.h"

#include "Orvane/favicons/PreviewHelper.h"
#include "Orvane/favicons/WebView.h"
#include "Orvane/ui/PagePreviewPopup.h"
#include "Orvane/ui/TabListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {
// The middle of the preview's page on the screen shows the page's colour (the helper draws it
// into a window of ours: only the screen has it).
bool showsOrange(PagePreviewPopup& popup) {
    const WebView* view = popup.content() ? popup.content()->webView() : nullptr;
    if (!view || !popup.isVisible())
        return false;
    const QPoint middle = view->mapToGlobal(view->rect().center());
    const QImage pixel =
        QGuiApplication::primaryScreen()->grabWindow(0, middle.x(), middle.y(), 1, 1).toImage();
    return pixel.pixelColor(0, 0) == QColor(0xff8000);
}

// A preview popup over a helper of its own.
struct Preview {
    explicit Preview(PreviewHelper::Options options = {})
        : helper(std::make_unique<PreviewHelper>(options))
        , popup([this]() -> WebViewFactory* { return helper.get(); },
                WebViewFactory::defaultLoadTimeLimit) {}

    // Asked for until painted, in ms; -1 when it did not paint within 60 s.
    double show(const QUrl& url) {
        BrowserTab tab;
        tab.id = tab.title = QStringLiteral("tab %1").arg(++shown);
        tab.url = url.toString();
        QElapsedTimer timer;
        timer.start();
        popup.present(tab, QRect(8, 100, 784, 40), PanelAppearance::forMode(0, qApp->palette()));
        if (!runEventLoopUntil([&] { return showsOrange(popup); }, 60000))
            return -1;
        return double(timer.nsecsElapsed()) / 1e6;
    }

    std::unique_ptr<PreviewHelper> helper;
    PagePreviewPopup popup;
    int shown = 0;
};

std::vector<double> painted(const std::vector<double>& samples) {
    std::vector<double> kept;
    for (double ms : samples) {
        if (ms >= 0)
            kept.push_back(ms);
    }
    return kept;
}
} // namespace

int main(int argc, char** argv) {
    if (!runOnOwnDisplay(argv))
        return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);

    PageServer server;
    server.page(QStringLiteral("/page.html"),
                "<!doctype html><html><head><title>bench</title></head>"
                "<body style='margin:0;background:#ff8000'><h1>Orvane</h1></body></html>");
    const QUrl page = server.url(QStringLiteral("/page.html"));

    const qint64 self = getpid();
    runEventLoopFor(300);
    const Memory before = Memory::of(self);
    before.print("this process before any preview");

    std::vector<double> cold, prepared, running;
    {
        Preview first;
        cold.push_back(first.show(page));
        runEventLoopFor(1000); // the engine's start-up allocations settle
        Memory::of(self).print("this process while the helper runs");
        Memory::of(first.helper->processId(), true).print("preview helper with its engine");
        std::printf("web engine in this process: %s; OpenGL driver in this process: %s\n",
                    Memory::maps(self, "libQt6WebEngineCore") ? "yes" : "no",
                    Memory::maps(self, "_dri.so") || Memory::maps(self, "libLLVM") ? "yes" : "no");
        for (int i = 0; i < 10; ++i) {
            first.popup.dismiss();
            running.push_back(first.show(page));
        }
        first.popup.dismiss();
    }
    for (int i = 0; i < 4; ++i) {
        Preview fresh;
        cold.push_back(fresh.show(page));
    }
    for (int i = 0; i < 5; ++i) {
        Preview ahead;
        ahead.helper->prepare();
        runEventLoopFor(int(TabListView::defaultHoverPreviewDelay * 1000));
        prepared.push_back(ahead.show(page));
    }
    printPercentiles("first preview, no helper running: asked to painted", painted(cold), "ms");
    printPercentiles("first preview, helper started on the row's rest", painted(prepared), "ms");
    printPercentiles("next preview, helper running: asked to painted", painted(running), "ms");

    // the last preview, then the helper's idle limit
    Preview last;
    last.show(page);
    last.popup.dismiss();
    const qint64 helperPid = last.helper->processId();
    QElapsedTimer waited;
    waited.start();
    runEventLoopUntil([&] { return !last.helper->isRunning(); }, 120000);
    runEventLoopUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(helperPid)); },
                      10000);
    const double endedAfter = double(waited.elapsed()) / 1000.0;
    runEventLoopFor(500);
    const Memory after = Memory::of(self);
    after.print("this process after the helper ended");
    std::printf("helper ended %.1f s after the last preview\n", endedAfter);

    char measured[128];
    const double coldMedian = median(painted(cold));
    // the panel asks for a preview only after the pointer rested on the row, and starts the
    // helper when the rest begins: that is the first preview a user sees; cold is told beside it
    const double preparedMedian = median(painted(prepared));
    std::snprintf(measured, sizeof measured, "%.0f ms as the panel asks (%.0f ms cold)",
                  preparedMedian, coldMedian);
    printGoal("first preview, asked to painted (median)", measured, "<= 150 ms quiet",
              !painted(prepared).empty() && preparedMedian <= 150);
    const bool backToIdle = endedAfter <= 61 && after.rssKiB <= before.rssKiB + 2048;
    // what stays is told apart: the process's own pages, and library code the preview ran first
    std::snprintf(measured, sizeof measured,
                  "helper gone after %.0f s; RSS %+.1f MiB vs before, anonymous %+.1f MiB",
                  endedAfter, double(after.rssKiB - before.rssKiB) / 1024.0,
                  double(after.anonymousKiB - before.anonymousKiB) / 1024.0);
    printGoal("after the last preview: back to the idle figure", measured, "within a minute",
              backToIdle);
    return 0;
}
