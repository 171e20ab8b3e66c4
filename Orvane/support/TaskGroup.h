#pragma once

#include "Orvane/support/SingleResume.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

// Awaits child tasks that run concurrently and hands back their results in the order in which
// they finished. The caller is always resumed through the event loop, never synchronously, even
// when every child was already done: a caller can rely on running to its next suspension first.
//
//     std::vector<QCoro::Task<int>> children = ...;   // already started (tasks are eager)
//     auto collecting = collectInFinishingOrder(std::move(children));
//     std::vector<int> results = co_await collecting;
template <typename T> class TaskGroup {
public:
    static QCoro::Task<std::vector<T>> collect(std::vector<QCoro::Task<T>> tasks) {
        auto state = std::make_shared<State>(tasks.size());
        auto startChildren = [&tasks, state] {
            if (tasks.empty())
                state->resume.resumeWith({});
            for (auto& task : tasks)
                collectOne(std::move(task), state);
        };
        auto waiting = state->resume.suspend(std::move(startChildren));
        std::vector<T> results = co_await waiting;
        co_return results;
    }

private:
    struct State {
        explicit State(size_t expected)
            : resume(QCoreApplication::instance())
            , expected(expected) {}
        SingleResume<std::vector<T>> resume;
        std::vector<T> results;
        size_t expected;
    };

    static QCoro::Task<void> collectOne(QCoro::Task<T> task, std::shared_ptr<State> state) {
        T value = co_await task;
        state->results.push_back(std::move(value));
        if (state->results.size() == state->expected)
            state->resume.resumeWith(std::move(state->results));
    }
};

template <typename T>
QCoro::Task<std::vector<T>> collectInFinishingOrder(std::vector<QCoro::Task<T>> tasks) {
    return TaskGroup<T>::collect(std::move(tasks));
}
