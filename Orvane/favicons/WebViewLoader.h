#pragma once

#include <QString>

class WebViewFactory;

// Loads the web engine's library the first time a page preview shows. Linked into the application
// it would make every start-up and the idle process pay for an engine most runs never start.
class WebViewLoader {
public:
    // The factory, loading the library on the first call; none (and `error` says why) when the
    // library cannot be loaded.
    static WebViewFactory* factory(QString* error = nullptr);
    static bool isLoaded();

    // The engine's sandbox cannot run for root: only then is it turned off, and that is said on
    // standard output. Before the engine starts; `isRoot` is geteuid() == 0.
    static void prepareEngine(bool isRoot);
};
