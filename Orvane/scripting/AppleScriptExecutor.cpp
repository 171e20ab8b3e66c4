/*
 * Runs scripts one after another on an execution queue while callers wait as suspended coroutines.
 * executeAsync() queues a shared Request and may arm a deadline; runRequest() on the queue and
 * expire() on the executor's thread then compete to resume the caller, and the first one wins. A
 * script that has lost keeps running to its end, and its answer is only logged. scriptLock_ covers
 * each run and each change of runner_.
 */
#include "Orvane/scripting/AppleScriptExecutor.h"

#include "Orvane/support/LogPrivacy.h"
#include "Orvane/support/SerialQueue.h"
#include "Orvane/support/Signpost.h"
#include "Orvane/support/SingleResume.h"

#include <QLoggingCategory>
#include <QTimer>

#include <cmath>
#include <exception>

namespace {
Q_LOGGING_CATEGORY(lcAppleScript, "com.orvane.AppleScript")

const Signpost& appleScriptSignpost() {
    static const Signpost signpost(QStringLiteral("com.orvane.perf"),
                                   QStringLiteral("AppleScript"));
    return signpost;
}

QString signpostEndMessage(const QString& targetApp, bool ok, bool abandoned) {
    return QStringLiteral("%1 ok=%2 abandoned=%3").arg(targetApp).arg(int(ok)).arg(int(abandoned));
}
} // namespace

// Shared by the waiting coroutine, the queued job and the deadline's handler, so it stays valid
// for a script that answers after its caller has gone.
struct AppleScriptExecutor::Request {
    Request(QObject* context, QString source, QString targetApp, std::optional<double> timeout)
        : resume(context)
        , source(std::move(source))
        , targetApp(std::move(targetApp))
        , timeout(timeout) {}

    SingleResume<ScriptResult> resume;
    const QString source;
    const QString targetApp;
    const std::optional<double> timeout;
    Signpost::Interval interval; // ended by the execution job only
};

AppleScriptExecutor::AppleScriptExecutor(std::shared_ptr<ScriptRunner> runner, QObject* parent)
    : QObject(parent)
    , runner_(std::move(runner))
    , executionQueue_(
          std::make_unique<SerialQueue>(QStringLiteral("com.orvane.applescript.execution"))) {}

AppleScriptExecutor::~AppleScriptExecutor() {
    // Queued jobs capture this and use runner_ and scriptLock_, so the queue has to go while both
    // still exist.
    executionQueue_.reset();
}

AppleScriptExecutor& AppleScriptExecutor::shared() {
    // Lives until the process ends, as the scripts it runs may outlive any owner.
    static auto* executor = new AppleScriptExecutor();
    return *executor;
}

void AppleScriptExecutor::setRunner(std::shared_ptr<ScriptRunner> runner) {
    // runScript() holds this lock for a whole run, so changing the runner blocks the calling
    // thread until the current script ends.
    std::lock_guard guard(scriptLock_);
    runner_ = std::move(runner);
}

QCoro::Task<ScriptResult> AppleScriptExecutor::executeAsync(QString source, QString targetApp,
                                                            std::optional<double> timeout) {
    auto request = std::make_shared<Request>(this, std::move(source), targetApp, timeout);
    request->interval = appleScriptSignpost().begin("AppleScript", targetApp);

    // The deadline fires on this thread, so it fires while the execution thread is busy.
    QTimer deadline;
    // The timer lives in the coroutine's frame: once the caller is resumed and the coroutine ends,
    // the timer is destroyed and can no longer fire.
    auto submit = [this, request, &deadline] {
        // The limit counts from submission, so time spent queued behind other scripts uses it up
        // too.
        executionQueue_->submit([this, request] { runRequest(request); });
        if (request->timeout) {
            deadline.setSingleShot(true);
            deadline.setTimerType(Qt::PreciseTimer);
            connect(&deadline, &QTimer::timeout, this, [this, request] { expire(request); });
            // Seconds become whole milliseconds: 2.5 gives 2500, and a negative limit gives 0,
            // which expires as soon as the event loop runs timers.
            deadline.start(int(std::llround(std::max(0.0, *request->timeout) * 1000.0)));
        }
    };
    // (kept out of the co_await operand: g++ 12 mishandles temporaries there)
    auto awaiter = request->resume.suspend(std::move(submit));
    ScriptResult result = co_await awaiter;
    co_return result;
}

QCoro::Task<void> AppleScriptExecutor::runOnExecutionThread(std::function<void()> job) {
    auto done = std::make_shared<SingleResume<bool>>(this);
    auto submit = [this, done, &job] {
        executionQueue_->submit([this, done, job = std::move(job)] {
            {
                // The inner block releases the lock before the caller is resumed, so a caller that
                // goes on to call setRunner() does not find this job still holding it.
                std::lock_guard guard(scriptLock_);
                job();
            }
            done->resumeWith(true);
        });
    };
    auto awaiter = done->suspend(std::move(submit));
    co_await awaiter;
}

void AppleScriptExecutor::runRequest(const std::shared_ptr<Request>& request) {
    const QByteArray target = request->targetApp.toUtf8();
    // This catches only limits that passed while the request was queued. One that passes during
    // the run shows up below, when resumeWith() returns false.
    if (!request->resume.isWaiting()) {
        qCCritical(lcAppleScript, "%s: AppleScript dropped, caller timed out before it started",
                   target.constData());
        request->interval.end(signpostEndMessage(request->targetApp, false, true));
        return;
    }

    ScriptResult result = runScript(request->source);
    const bool ok = result.isOk();
    // The text is copied out first because the next statement moves the result away.
    const QString failure = ok ? QString() : result.error().description();
    const bool resumed = request->resume.resumeWith(std::move(result));

    if (!ok) {
        qCCritical(lcAppleScript, "%s: AppleScript failed: %s", target.constData(),
                   qUtf8Printable(privateText(failure)));
    }
    if (!resumed) {
        qCCritical(lcAppleScript, "%s: AppleScript answered after the caller timed out",
                   target.constData());
    }
    // With a limit of 2 s and a script that succeeds after 3 s, expire() has already resumed the
    // caller, so the interval ends with ok=1 abandoned=1.
    request->interval.end(signpostEndMessage(request->targetApp, ok, !resumed));
}

void AppleScriptExecutor::expire(const std::shared_ptr<Request>& request) {
    // Reading the timeout needs no check, as the timer is connected only for requests that have
    // one.
    if (request->resume.resumeWith(ScriptError::timedOut(request->targetApp, *request->timeout))) {
        qCCritical(lcAppleScript, "%s: AppleScript timed out after %fs",
                   qUtf8Printable(request->targetApp), *request->timeout);
    }
}

ScriptResult AppleScriptExecutor::runScript(const QString& source) {
    std::lock_guard guard(scriptLock_);
    if (!runner_)
        return ScriptError::runnerRefused();
    ScriptRunOutcome outcome;
    try {
        outcome = runner_->run(source);
    } catch (const std::exception& e) {
        // a runner must not take the execution thread down with it
        return ScriptError::scriptFailed(QString::fromUtf8(e.what()));
    }
    switch (outcome.status) {
    case ScriptRunOutcome::Status::notCreated:
        return ScriptError::runnerRefused();
    case ScriptRunOutcome::Status::failed:
        return ScriptError::scriptFailed(outcome.errorMessage);
    case ScriptRunOutcome::Status::completed:
        // A script that completes without a text value counts as a success with empty text.
        return outcome.text.value_or(QString());
    }
    Q_UNREACHABLE();
}
