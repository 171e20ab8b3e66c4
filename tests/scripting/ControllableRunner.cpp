/*
 * Plays out the outcome that a source's text asks for, so a test controls what the runner does and
 * when. run() records the source, then acts on the word before the first colon. For a block source
 * it meets the test thread through two gate sets under one mutex and condition variable:
 * waitUntilEntered() watches for arrival, release() lets the script go on.
 */
#include "ControllableRunner.h"

#include <chrono>
#include <thread>

ScriptRunOutcome ControllableRunner::run(const QString& source) {
    {
        std::lock_guard guard(mutex_);
        sources_.append(source);
    }
    const QString command = source.section(u':', 0, 0);
    // Later colons stay in the argument: "fail:a:b" fails with "a:b".
    const QString argument = source.section(u':', 1);
    if (command == "answer")
        return ScriptRunOutcome::completed(argument);
    if (command == "none")
        return ScriptRunOutcome::completed(std::nullopt);
    if (command == "fail")
        return ScriptRunOutcome::failed(source.contains(u':') ? std::optional(argument)
                                                              : std::nullopt);
    if (command == "refuse")
        return ScriptRunOutcome::notCreated();
    if (command == "sleepus") {
        std::this_thread::sleep_for(std::chrono::microseconds(argument.toInt()));
        return ScriptRunOutcome::completed(QStringLiteral("slept"));
    }
    if (command == "block") {
        std::unique_lock lock(mutex_);
        entered_.insert(argument);
        changed_.notify_all();
        // Waiting frees the mutex, so release() can get in; a gate released beforehand passes at
        // once.
        changed_.wait(lock, [&] { return released_.contains(argument); });
        return ScriptRunOutcome::completed(argument);
    }
    return ScriptRunOutcome::failed(QStringLiteral("unknown test source: ") + source);
}

void ControllableRunner::release(const QString& gate) {
    std::lock_guard guard(mutex_);
    released_.insert(gate);
    changed_.notify_all();
}

bool ControllableRunner::waitUntilEntered(const QString& gate, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return entered_.contains(gate); });
}

QStringList ControllableRunner::sources() const {
    std::lock_guard guard(mutex_);
    return sources_;
}
