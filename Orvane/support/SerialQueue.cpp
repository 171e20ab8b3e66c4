#include "Orvane/support/SerialQueue.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class SerialQueue::Thread final : public QThread {
public:
    void submit(std::function<void()> job) {
        {
            std::lock_guard guard(mutex_);
            jobs_.push_back(std::move(job));
            pending_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_one();
    }

    void finish() {
        {
            std::lock_guard guard(mutex_);
            finishing_ = true;
        }
        wake_.notify_one();
        wait();
    }

protected:
    void run() override {
        for (;;) {
            std::function<void()> job;
            awaitBriefly();
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                pending_.fetch_sub(1, std::memory_order_relaxed);
            }
            job();
        }
    }

private:
    // Waking a sleeping thread on another CPU costs tens of microseconds on a virtual machine,
    // more than a short script; scripts come in bursts (one listing per browser), so the thread
    // stays awake for a moment after each job before it sleeps.
    void awaitBriefly() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        while (pending_.load(std::memory_order_acquire) == 0 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    }

    std::atomic<int> pending_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool finishing_ = false;
};

SerialQueue::SerialQueue(const QString& label)
    : thread_(std::make_unique<Thread>()) {
    thread_->setObjectName(label);
    thread_->start();
}

SerialQueue::~SerialQueue() {
    thread_->finish();
}

void SerialQueue::submit(std::function<void()> job) {
    thread_->submit(std::move(job));
}
