#pragma once

#include <QString>

#include <functional>
#include <memory>

// One thread of our own that runs submitted jobs one at a time, in submission order.
// It waits on a condition variable rather than an event loop: waking it costs a few
// microseconds, which is most of a short script's round trip.
class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    // Runs the jobs already submitted, then stops the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void submit(std::function<void()> job);

private:
    class Thread;
    std::unique_ptr<Thread> thread_;
};
