#pragma once

#include "Orvane/scripting/ScriptResult.h"
#include "Orvane/scripting/ScriptRunner.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SerialQueue;

// The one place where scripts run. Scripts never run in parallel: one execution thread takes
// them in submission order under the script lock. A caller's time limit releases the caller
// even though the script cannot be stopped, and a request whose caller already gave up is
// dropped without reaching the runner. Callers are always resumed on the executor's thread
// (the main thread).
class AppleScriptExecutor final : public QObject {
    Q_OBJECT
public:
    // Destroying waits for the scripts already submitted; destroy only when no caller waits.
    explicit AppleScriptExecutor(std::shared_ptr<ScriptRunner> runner = {},
                                 QObject* parent = nullptr);
    ~AppleScriptExecutor() override;

    // The process-wide executor; it has no runner until the application gives it one.
    static AppleScriptExecutor& shared();
    void setRunner(std::shared_ptr<ScriptRunner> runner);

    // Runs `source`; `targetApp` names the application for logs and the time-limit message.
    // Without a `timeout` (seconds) the caller waits as long as the script runs.
    QCoro::Task<ScriptResult> executeAsync(QString source, QString targetApp,
                                           std::optional<double> timeout = std::nullopt);

    // Runs `job` on the execution thread, in turn with the scripts and under the script lock,
    // for work that must happen where the runner's applications live (e.g. asking a browser
    // whether scripts may reach it). No time limit.
    QCoro::Task<void> runOnExecutionThread(std::function<void()> job);

private:
    struct Request;
    void runRequest(const std::shared_ptr<Request>& request);
    void expire(const std::shared_ptr<Request>& request);
    ScriptResult runScript(const QString& source);

    std::mutex scriptLock_; // held for the whole run of a script; guards runner_
    std::shared_ptr<ScriptRunner> runner_;
    std::unique_ptr<SerialQueue> executionQueue_; // last: it stops before the rest goes
};
