#pragma once

#include <QEventLoop>
#include <QTimer>

// Runs the event loop until `done()` holds (asked every 10 ms) or `limitMs` has passed; true when
// it held. QTest's waits sleep between batches of events, and the web engine runs its browser
// side on this thread: under them a page load crawls from one batch to the next.
template <typename Predicate> bool runEventLoopUntil(Predicate done, int limitMs) {
    if (done())
        return true;
    QEventLoop loop;
    bool held = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            held = true;
            loop.quit();
        }
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return held;
}

// Runs the event loop for `ms`.
inline void runEventLoopFor(int ms) {
    runEventLoopUntil([] { return false; }, ms);
}
