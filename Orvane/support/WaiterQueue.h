#pragma once

#include <coroutine>
#include <deque>
#include <optional>

// Suspended callers waiting for one shared value, resumed in arrival order. Single-threaded:
// used on the main thread only. resumeAll() resumes every waiter before it returns, so each
// has run to its next suspension when the caller goes on.
//
//     auto waiting = waiters.wait();          // keep the awaiter in a named local
//     QList<BrowserTab> tabs = co_await waiting;
template <typename T> class WaiterQueue {
public:
    class Awaiter {
    public:
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            queue_->waiters_.push_back({handle, &value_});
        }
        T await_resume() { return std::move(*value_); }

    private:
        friend class WaiterQueue;
        explicit Awaiter(WaiterQueue* queue)
            : queue_(queue) {}
        WaiterQueue* queue_;
        std::optional<T> value_;
    };

    Awaiter wait() { return Awaiter(this); }

    // Hands `value` to everyone waiting now; callers that start waiting meanwhile wait for the
    // next value.
    void resumeAll(const T& value) {
        std::deque<Waiter> current;
        current.swap(waiters_);
        for (Waiter& waiter : current) {
            *waiter.slot = value;
            waiter.handle.resume();
        }
    }

    bool isEmpty() const { return waiters_.empty(); }
    size_t size() const { return waiters_.size(); }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        std::optional<T>* slot;
    };
    std::deque<Waiter> waiters_;
};
