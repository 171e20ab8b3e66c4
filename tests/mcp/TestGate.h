#pragma once

// before WaiterQueue.h: moc cannot read <coroutine> itself, and qcorotask.h keeps it from it
#include <qcoro/qcorotask.h>

#include "Orvane/support/WaiterQueue.h"

// Holds coroutines until the test opens it, so the test, not the scheduler, decides what happens
// while they wait. Opening lets every waiter through at once; an open gate lets callers pass.
class TestGate {
public:
    explicit TestGate(bool open = true)
        : open_(open) {}

    QCoro::Task<> pass() {
        ++arrived_;
        if (open_)
            co_return;
        auto waiting = waiters_.wait();
        co_await waiting;
    }
    void hold() { open_ = false; }
    void open() {
        open_ = true;
        waiters_.resumeAll(true);
    }
    int arrived() const { return arrived_; } // callers that reached the gate, held or not

private:
    bool open_;
    int arrived_ = 0;
    WaiterQueue<bool> waiters_;
};
