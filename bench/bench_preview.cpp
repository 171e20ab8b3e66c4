// The first page preview, on a display of its own (xvfb-run) against a page of a local server:
// the resident memory of the process before any preview and after the first one has painted,
// the engine's helper processes beside it, and the time from asking for the preview until the
// page's colour is on screen. Reported, no goal.
#include "../tests/favicons/PageServer.h"
#include "../tests/support/EventLoopWait.h"
#include "BenchDisplay.h"

#include "Orvane/favicons/WebView.h"
#include "Orvane/ui/PagePreviewPopup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace {
// VmRSS of a process in KiB, 0 when it is gone.
long residentKiB(const QString& pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').first().toLong();
    }
    return 0;
}

QString parentOf(const QString& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // the command name may hold spaces: the fields after it follow the last ')'
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? QString::fromLatin1(fields.at(1)) : QString();
}

// The summed resident memory of every descendant of this process (the engine's helpers).
long helpersKiB() {
    const QString self = QString::number(getpid());
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    QStringList family{self};
    long total = 0;
    for (bool grew = true; grew;) {
        grew = false;
        for (const QString& pid : all) {
            if (!family.contains(pid) && family.contains(parentOf(pid))) {
                family.append(pid);
                total += residentKiB(pid);
                grew = true;
            }
        }
    }
    return total;
}

void printKiB(const char* label, long kib) {
    std::printf("%-48s %.1f MiB\n", label, double(kib) / 1024.0);
    std::fflush(stdout);
}

bool showsOrange(QWidget* view) {
    if (!view)
        return false;
    const QImage image = view->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() - 20) == QColor(0xff8000);
}
} // namespace

int main(int argc, char** argv) {
    if (!runOnOwnDisplay(argv))
        return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    PageServer server;
    server.page(QStringLiteral("/page.html"),
                "<!doctype html><html><head><title>bench</title></head>"
                "<body style='margin:0;background:#ff8000'><h1>Orvane</h1></body></html>");
    BrowserTab tab;
    tab.id = QStringLiteral("bench");
    tab.title = QStringLiteral("bench");
    tab.url = server.url(QStringLiteral("/page.html")).toString();

    PagePreviewPopup popup(PagePreview::standardEngine(), WebViewFactory::defaultLoadTimeLimit);
    QCoreApplication::processEvents();
    const long before = residentKiB(QStringLiteral("self"));
    printKiB("resident before any preview", before);

    QElapsedTimer timer;
    timer.start();
    popup.present(tab, QRect(8, 100, 784, 40), PanelAppearance::forMode(0, app.palette()));
    const bool painted = runEventLoopUntil(
        [&] { return showsOrange(popup.content() ? popup.content()->webView() : nullptr); }, 60000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!painted) {
        std::printf("the first preview did not paint within 60 s\n");
        return 1;
    }
    std::printf("%-48s %.0f ms\n", "first preview: asked for until painted", ms);
    runEventLoopFor(500); // let the engine's start-up allocations settle before reading
    const long after = residentKiB(QStringLiteral("self"));
    printKiB("resident after the first preview", after);
    printKiB("extra resident memory of the process", after - before);
    printKiB("engine helper processes, resident", helpersKiB());

    timer.restart();
    popup.dismiss();
    tab.id = QStringLiteral("second");
    popup.present(tab, QRect(8, 100, 784, 40), PanelAppearance::forMode(0, app.palette()));
    runEventLoopUntil(
        [&] { return showsOrange(popup.content() ? popup.content()->webView() : nullptr); }, 60000);
    std::printf("%-48s %.0f ms\n", "next preview (engine running): until painted",
                double(timer.nsecsElapsed()) / 1e6);
    popup.dismiss();
    runEventLoopFor(500);
    printKiB("resident after the preview was discarded", residentKiB(QStringLiteral("self")));
    return 0;
}
