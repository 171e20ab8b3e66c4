#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// One suspended caller that several parties race to resume (an answer, a deadline): whoever
// comes first hands over the value, every later attempt is told it lost. The caller is resumed
// on the thread of `context` through its event loop, never inside the resuming party's stack,
// and the lock is never held while resuming. `context` must outlive the waiting caller.
//
//     auto waiter = std::make_shared<SingleResume<Result>>(this);
//     Result r = co_await waiter->suspend([&] { startWorkThatCallsResumeWith(waiter); });
//
// Coroutine hazard: start work from the `onSuspended` callback only; a resumeWith() before the
// caller is suspended finds nobody waiting and reports false.
template <typename T> class SingleResume {
public:
    explicit SingleResume(QObject* context)
        : context_(context) {}

    // Hands `value` to the caller if nobody did before; true when this call did it.
    bool resumeWith(T value) {
        std::coroutine_handle<> continuation;
        {
            std::lock_guard guard(lock_);
            continuation = std::exchange(continuation_, {});
            if (!continuation)
                return false;
            value_ = std::move(value);
        }
        QMetaObject::invokeMethod(
            context_, [continuation] { continuation.resume(); }, Qt::QueuedConnection);
        return true;
    }

    // True while the caller is suspended and nobody has resumed it yet.
    bool isWaiting() const {
        std::lock_guard guard(lock_);
        return bool(continuation_);
    }

    class Awaiter {
    public:
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            {
                std::lock_guard guard(owner_->lock_);
                owner_->continuation_ = handle;
            }
            if (onSuspended_)
                onSuspended_();
        }
        T await_resume() { return std::move(*owner_->value_); }

    private:
        friend class SingleResume;
        Awaiter(SingleResume* owner, std::function<void()> onSuspended)
            : owner_(owner)
            , onSuspended_(std::move(onSuspended)) {}
        SingleResume* owner_;
        std::function<void()> onSuspended_;
    };

    // Suspends the caller; `onSuspended` runs once the caller can be resumed.
    Awaiter suspend(std::function<void()> onSuspended = {}) {
        return Awaiter(this, std::move(onSuspended));
    }

private:
    mutable std::mutex lock_;
    std::coroutine_handle<> continuation_;
    std::optional<T> value_;
    QObject* context_; // outlives every caller it resumes
};
