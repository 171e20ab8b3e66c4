#pragma once

#include "Orvane/support/WaiterQueue.h"

#include <QHash>

#include <functional>
#include <memory>
#include <utility>

// One running fetch per key, shared by everyone who asks while it runs: the first caller starts
// it, later callers wait for its value. Single-threaded: used on the main thread only.
//
//     if (auto running = fetches.find(key)) {
//         auto waiting = running->wait();
//         co_return co_await waiting;
//     }
//     auto fetch = fetches.start(key);
//     T value = co_await work(fetch);        // checks fetch->isCancelled() after each suspension
//     fetches.finish(key, fetch, value);     // every waiter gets the value
//
// Coroutine hazard: after cancelAll() a new fetch may run under the same key; finish() of the
// cancelled one leaves it alone.
template <typename Key, typename T> class InFlightFetches {
public:
    class Fetch {
    public:
        auto wait() { return waiters_.wait(); }
        bool isCancelled() const { return cancelled_; }
        // How cancelAll() stops the work running now (e.g. aborts its request).
        void setCancel(std::function<void()> cancel) { cancel_ = std::move(cancel); }

    private:
        friend class InFlightFetches;
        WaiterQueue<T> waiters_;
        bool cancelled_ = false;
        std::function<void()> cancel_;
    };

    std::shared_ptr<Fetch> find(const Key& key) const { return fetches_.value(key); }

    std::shared_ptr<Fetch> start(const Key& key) {
        auto fetch = std::make_shared<Fetch>();
        fetches_.insert(key, fetch);
        return fetch;
    }

    // Forgets the fetch (unless cancelled meanwhile) and hands `value` to its waiters.
    void finish(const Key& key, const std::shared_ptr<Fetch>& fetch, const T& value) {
        if (fetches_.value(key) == fetch)
            fetches_.remove(key);
        fetch->waiters_.resumeAll(value);
    }

    // Marks every running fetch cancelled, stops its work and forgets it.
    void cancelAll() {
        const auto running = std::exchange(fetches_, {});
        for (const std::shared_ptr<Fetch>& fetch : running) {
            fetch->cancelled_ = true;
            if (fetch->cancel_)
                fetch->cancel_();
        }
    }

    qsizetype size() const { return fetches_.size(); }

private:
    QHash<Key, std::shared_ptr<Fetch>> fetches_;
};
