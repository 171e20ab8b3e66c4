#pragma once

// What the fuzz targets share: a broken promise aborts the run, and one application object.
#include <QCoreApplication>

#include <cstdlib>

namespace fuzz {
inline void check(bool promise) {
    if (!promise)
        std::abort();
}

// The application object the event loops and sockets need, made on the first input.
inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static auto* app = [] {
        qputenv("QT_LOGGING_RULES", "*.debug=false;qt.*=false");
        return new QCoreApplication(argc, argv);
    }();
    return *app;
}
} // namespace fuzz
