#pragma once

#include "Orvane/scripting/ScriptRunner.h"

#include <QSet>
#include <QStringList>

#include <condition_variable>
#include <mutex>

// A runner whose behaviour is written in the source itself:
//   "answer:<text>"   completes with <text>        "none"        completes without text
//   "fail:<message>"  fails with <message>         "fail"        fails without a message
//   "refuse"          cannot be created            "block:<gate>" waits until release(<gate>),
//   "sleepus:<n>"     answers "slept" after n µs                  then answers "<gate>"
// Every source that reaches the runner is recorded, in order.
class ControllableRunner final : public ScriptRunner {
public:
    ScriptRunOutcome run(const QString& source) override;

    void release(const QString& gate);
    // Blocks the test until a "block:<gate>" source is running.
    bool waitUntilEntered(const QString& gate, int timeoutMs = 5000);
    QStringList sources() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QSet<QString> released_;
    QSet<QString> entered_;
    QStringList sources_;
};
