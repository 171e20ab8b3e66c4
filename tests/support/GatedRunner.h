#pragma once

#include "Orvane/scripting/ScriptRunner.h"

#include <condition_variable>
#include <memory>
#include <mutex>

// Holds every script at a gate before handing it to the runner it wraps, so a test decides
// when a script has started and when it may go on: the order of a deadline and an answer is
// then the test's, not the scheduler's. Opened, it lets everything through.
class GatedRunner final : public ScriptRunner {
public:
    explicit GatedRunner(std::shared_ptr<ScriptRunner> inner)
        : inner_(std::move(inner)) {}

    ScriptRunOutcome run(const QString& source) override;

    // Blocks the test (not its event loop: a deadline on the main thread cannot fire meanwhile)
    // until a script waits at the gate; false after 10 s.
    bool waitUntilHeld();
    void open();

private:
    std::shared_ptr<ScriptRunner> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
};
