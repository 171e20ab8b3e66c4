#include "GatedRunner.h"

#include <chrono>

ScriptRunOutcome GatedRunner::run(const QString& source) {
    {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --held_;
    }
    return inner_->run(source);
}

bool GatedRunner::waitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_ > 0; });
}

void GatedRunner::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}
