// orvane-preview: the page preview's web engine, in a process of its own. Orvane starts it on the
// first preview and ends it (by closing its input) a minute after the last one; a page that
// crashes or hangs it costs Orvane nothing but the preview. It reads Orvane's messages on
// standard input and answers on what was its standard output (PreviewProtocol); anything else
// printed goes to standard error. Not meant to be started by hand.
#include "Orvane/favicons/PreviewEngine.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "orvane-preview: started by Orvane for its page previews\n");
        return 2;
    }
    // only our answers reach Orvane's end: the engine's processes do not inherit it, and what a
    // library prints goes to standard error
    const int channel = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (channel < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    // the engine cannot sandbox itself as root (Orvane says so when it starts us)
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // drawn in software, as the engine's own compositor draws it: a 360 x 225 page needs no GPU,
    // and without OpenGL the helper starts faster and smaller (no driver, no shader compiler)
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
    // the engine describes its start-up at length; QT_LOGGING_RULES still turns it on
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("orvane-preview"));
    PreviewEngine engine(STDIN_FILENO, channel);
    return app.exec();
}
