#pragma once

#include <QApplication>

#include <dlfcn.h>
#include <unistd.h>

// What a test process that runs the web engine itself sets up before its QApplication, as the
// preview helper (orvane-preview) does: shared GL contexts, and the engine's sandbox off when
// running as root. Mesa's software GL driver is kept loaded to the end, so the few allocations
// it keeps until exit are reported under its name (and suppressed) instead of as an unknown,
// unloaded module.
inline void prepareEngineTestProcess() {
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
}
