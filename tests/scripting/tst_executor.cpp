/*
 * Tests AppleScriptExecutor against a ControllableRunner: outcomes, time limits, ordering, log
 * text and the thread on which callers resume. Requests go through request(), which awaits the
 * executor and notes the resuming thread, while requestThen() hands that outcome to a callback.
 * The tests keep the main event loop turning with QCoro::waitFor or Qt's own waiting helpers, and
 * use block gates to fix the order of events between the two threads. An expected log line has to
 * be registered with ignoreMessage before the step that logs it.
 */
#include "ControllableRunner.h"

#include "Orvane/scripting/AppleScriptExecutor.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>
#include <qcoro/qcorotask.h>

namespace {
struct Outcome {
    ScriptResult result;
    bool resumedOnMainThread = false;
};

// The strings are taken by value so that they outlast the suspension. The executor is held by
// reference and must outlive the task.
QCoro::Task<Outcome> request(AppleScriptExecutor& executor, QString source,
                             std::optional<double> timeout, QString targetApp = "Safari") {
    ScriptResult result = co_await executor.executeAsync(std::move(source), targetApp, timeout);
    // Read after the co_await, so this is the thread that resumed the coroutine, not the one that
    // started it.
    co_return Outcome{std::move(result), QThread::currentThread() == qApp->thread()};
}

// Coroutine lambdas must not capture (their captures die with the temporary lambda), so
// callbacks travel as parameters, which live in the coroutine frame.
QCoro::Task<void> requestThen(AppleScriptExecutor& executor, QString source,
                              std::optional<double> timeout,
                              std::function<void(const Outcome&)> done) {
    const Outcome outcome = co_await request(executor, std::move(source), timeout);
    done(outcome);
}

// Filter rules are process-wide and each call replaces the previous set, so a test that turns
// signposts on must turn them off again, or later tests would log the extra debug lines too.
void enableAppleScriptSignposts(bool enabled) {
    QLoggingCategory::setFilterRules(enabled ? "com.orvane.perf.AppleScript.debug=true" : "");
}
} // namespace

// Qt Test runs the slots in declaration order within one process and pairs answers_data() with
// answers() by name.
class TestExecutor : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void noRunnerIsRefused();
    void timeoutMessageFormat();
    void slowScriptTimesOutAndLateAnswerIsDiscarded();
    void requestWhoseCallerTimedOutNeverReachesRunner();
    void noLimitWaitsAsLongAsItTakes();
    void scriptsRunInSubmissionOrder();
    void failureIsLoggedPrivately();
    void stressDeadlinesRacingAnswers();
    void jobsRunInTurnOnTheExecutionThread();
};

void TestExecutor::answers_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    // The code column matters for failures alone; rows with ok set carry 0 as filler, which
    // answers() does not compare.
    QTest::newRow("text") << "answer:hello" << true << "hello" << 0;
    QTest::newRow("no text value") << "none" << true << "" << 0;
    QTest::newRow("failure with message")
        << "fail:Can’t get window 3." << false << "Can’t get window 3." << -1;
    QTest::newRow("failure without message")
        << "fail" << false << "Unknown AppleScript error" << -1;
    QTest::newRow("runner refused")
        << "refuse" << false << "Failed to initialize NSAppleScript" << -2;
}

void TestExecutor::answers() {
    QFETCH(QString, source);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(int, code);
    // An expected message that does not arrive fails the test, so it is registered just for the
    // failing rows. The same text fits them all because the failure message itself is not logged.
    if (!ok)
        QTest::ignoreMessage(QtCriticalMsg, "Safari: AppleScript failed: <private>");
    AppleScriptExecutor executor(std::make_shared<ControllableRunner>());
    // waitFor spins an event loop until the task is done, which lets the executor resume the
    // caller on this thread.
    const Outcome outcome = QCoro::waitFor(request(executor, source, 5.0));
    QVERIFY(outcome.resumedOnMainThread);
    QCOMPARE(outcome.result.isOk(), ok);
    if (ok) {
        QCOMPARE(outcome.result.text(), text);
    } else {
        QCOMPARE(outcome.result.error().description(), text);
        QCOMPARE(outcome.result.error().code(), code);
    }
}

void TestExecutor::noRunnerIsRefused() {
    QTest::ignoreMessage(QtCriticalMsg, "Chrome: AppleScript failed: <private>");
    AppleScriptExecutor executor;
    const Outcome outcome = QCoro::waitFor(request(executor, "answer:x", std::nullopt, "Chrome"));
    QVERIFY(!outcome.result.isOk());
    // The same code as for a runner that refuses to create the script.
    QCOMPARE(outcome.result.error().code(), -2);

    // a runner given at start-up is used from then on
    executor.setRunner(std::make_shared<ControllableRunner>());
    QCOMPARE(QCoro::waitFor(request(executor, "answer:x", std::nullopt)).result.text(), "x");
}

void TestExecutor::timeoutMessageFormat() {
    QCOMPARE(ScriptError::timedOut("Safari", 5.0).description(),
             "AppleScript request to Safari timed out after 5.0s");
    // 0.25 is exact in binary, so rounding to one decimal is a true tie; the expected text takes
    // the even digit, 0.2 and not 0.3.
    QCOMPARE(ScriptError::timedOut("Google Chrome", 0.25).description(),
             "AppleScript request to Google Chrome timed out after 0.2s");
    QCOMPARE(ScriptError::timedOut("Arc", 12.0).description(),
             "AppleScript request to Arc timed out after 12.0s");
}

void TestExecutor::slowScriptTimesOutAndLateAnswerIsDiscarded() {
    enableAppleScriptSignposts(true);
    auto runner = std::make_shared<ControllableRunner>();
    AppleScriptExecutor executor(runner);

    QTest::ignoreMessage(QtDebugMsg, "AppleScript begin: Safari");
    // The log prints the limit with six decimals, while the description given to the caller has
    // one, so 0.03 shows there as 0.0.
    QTest::ignoreMessage(QtCriticalMsg, "Safari: AppleScript timed out after 0.030000s");
    // QCoro tasks start eagerly: the script is submitted by this call, before anything waits on
    // the task.
    auto slow = request(executor, "block:late", 0.03);
    // the test's thread waits here without an event loop, so the deadline cannot fire before
    // the script has started
    QVERIFY(runner->waitUntilEntered("late"));
    // The gate is still closed, so the deadline is what ends this wait.
    const Outcome outcome = QCoro::waitFor(std::move(slow));
    QVERIFY(outcome.resumedOnMainThread);
    QVERIFY(!outcome.result.isOk());
    QCOMPARE(outcome.result.error().kind(), ScriptError::Kind::timedOut);
    QCOMPARE(outcome.result.error().description(),
             "AppleScript request to Safari timed out after 0.0s");

    // the script is still running; its answer arrives later and is thrown away
    QTest::ignoreMessage(QtCriticalMsg, "Safari: AppleScript answered after the caller timed out");
    // ok=1 together with abandoned=1 means the script itself succeeded but its caller had gone.
    // The pattern stops at the bracket, leaving the rest of the line unchecked.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^AppleScript end: Safari ok=1 abandoned=1 \\("));
    runner->release("late");
    // the late answer's end is logged before the next script starts
    QTest::ignoreMessage(QtDebugMsg, "AppleScript begin: Safari");
    QCOMPARE(QCoro::waitFor(request(executor, "answer:next", std::nullopt)).result.text(), "next");
    enableAppleScriptSignposts(false);
}

void TestExecutor::requestWhoseCallerTimedOutNeverReachesRunner() {
    auto runner = std::make_shared<ControllableRunner>();
    AppleScriptExecutor executor(runner);

    QTest::ignoreMessage(QtCriticalMsg, "Safari: AppleScript timed out after 0.020000s");
    QTest::ignoreMessage(QtCriticalMsg, "Chrome: AppleScript timed out after 0.020000s");
    auto first = request(executor, "block:hang", 0.02, "Safari");
    QVERIFY(runner->waitUntilEntered("hang")); // started before its deadline can fire
    // The blocked first script occupies the execution thread, so this request spends its whole
    // limit in the queue. The limit therefore covers waiting as well as running.
    auto second = request(executor, "answer:second", 0.02, "Chrome");
    const Outcome firstOutcome = QCoro::waitFor(std::move(first));
    const Outcome secondOutcome = QCoro::waitFor(std::move(second));
    QCOMPARE(firstOutcome.result.error().kind(), ScriptError::Kind::timedOut);
    QCOMPARE(secondOutcome.result.error().description(),
             "AppleScript request to Chrome timed out after 0.0s");

    QTest::ignoreMessage(QtCriticalMsg, "Safari: AppleScript answered after the caller timed out");
    QTest::ignoreMessage(QtCriticalMsg,
                         "Chrome: AppleScript dropped, caller timed out before it started");
    runner->release("hang");
    // Also serves as a barrier: scripts run in turn, so once the third has answered, the second
    // has already been dropped and the list of sources can be checked.
    QCOMPARE(QCoro::waitFor(request(executor, "answer:third", std::nullopt)).result.text(),
             "third");
    QCOMPARE(runner->sources(), QStringList({"block:hang", "answer:third"}));
}

void TestExecutor::noLimitWaitsAsLongAsItTakes() {
    auto runner = std::make_shared<ControllableRunner>();
    AppleScriptExecutor executor(runner);
    // Stays empty until the callback runs, which shows whether the caller is still waiting.
    std::optional<Outcome> outcome;
    auto waiting =
        requestThen(executor, "block:long", std::nullopt, [&](const Outcome& o) { outcome = o; });
    QVERIFY(runner->waitUntilEntered("long"));
    QTest::qWait(50); // the event loop runs; no deadline exists to release the caller
    QVERIFY(!outcome);
    runner->release("long");
    QCoro::waitFor(std::move(waiting));
    QVERIFY(outcome);
    QCOMPARE(outcome->result.text(), "long");
}

void TestExecutor::scriptsRunInSubmissionOrder() {
    auto runner = std::make_shared<ControllableRunner>();
    AppleScriptExecutor executor(runner);
    QStringList expected;
    QStringList completed;
    std::vector<QCoro::Task<void>> tasks;
    // Step -1 queues the gate and steps 0 to 19 queue answers behind it, 21 sources in all.
    // Nothing can finish until the whole queue has been built.
    for (int i = -1; i < 20; ++i) {
        const QString source =
            i < 0 ? QStringLiteral("block:gate") : QStringLiteral("answer:%1").arg(i);
        expected.append(source);
        // The gate gets no limit because it stays closed while the others are being queued.
        const auto limit = i < 0 ? std::nullopt : std::optional(5.0);
        tasks.push_back(requestThen(executor, source, limit, [&completed, source](const Outcome&) {
            completed.append(source);
        }));
    }
    QVERIFY(runner->waitUntilEntered("gate"));
    runner->release("gate");
    for (auto& task : tasks)
        QCoro::waitFor(std::move(task));
    // Two orders are checked: the one in which the runner received the sources, and the one in
    // which callers were resumed.
    QCOMPARE(runner->sources(), expected);
    QCOMPARE(completed, expected);
}

void TestExecutor::failureIsLoggedPrivately() {
    AppleScriptExecutor executor(std::make_shared<ControllableRunner>());
    QTest::ignoreMessage(QtCriticalMsg, "Vivaldi: AppleScript failed: <private>");
    // The message may reach the caller through the description, but a warning that contains it
    // fails the test.
    QTest::failOnWarning(QRegularExpression("secret page title"));
    const Outcome outcome =
        QCoro::waitFor(request(executor, "fail:secret page title", 5.0, "Vivaldi"));
    QCOMPARE(outcome.result.error().description(), "secret page title");
}

void TestExecutor::stressDeadlinesRacingAnswers() {
    // Thousands of requests whose deadlines race the runner's answers: every caller is resumed
    // exactly once, on the main thread, with either the answer or the time limit.
    QLoggingCategory::setFilterRules("com.orvane.AppleScript.critical=false");
    auto runner = std::make_shared<ControllableRunner>();
    AppleScriptExecutor executor(runner);
    constexpr int count = 3000;
    // Counted per request because a total could hide an error: one caller resumed twice and
    // another not at all would still add up to 3000.
    std::vector<int> resumptions(count, 0);
    int finished = 0;
    int wrong = 0;
    auto* random = QRandomGenerator::global();
    // Sleeps last 0 to 199 µs and the limits are none, 0, 500, 1000 or 3000 µs. One script alone
    // fits within most limits, but time spent queued behind others counts too, so either side can
    // win.
    const std::optional<double> limits[] = {std::nullopt, 0.0, 0.0005, 0.001, 0.003};
    for (int i = 0; i < count; ++i) {
        const auto limit = limits[random->bounded(5)];
        const QString source = QStringLiteral("sleepus:%1").arg(random->bounded(200));
        // The returned task is dropped here; the coroutine keeps running by itself, and the
        // callback's count in finished tells when it is through.
        requestThen(executor, source, limit, [&, i, limit](const Outcome& outcome) {
            ++resumptions[size_t(i)];
            ++finished;
            // An answer must read "slept". An error must be a timeout, and is accepted just for a
            // request that had a limit.
            const bool expected = outcome.resumedOnMainThread &&
                                  (outcome.result.isOk() ? outcome.result.text() == "slept"
                                                         : outcome.result.error().kind() ==
                                                                   ScriptError::Kind::timedOut &&
                                                               limit.has_value());
            if (!expected)
                ++wrong;
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished, count, 60000);
    // everything queued has left the execution thread once a later request answers
    QCOMPARE(QCoro::waitFor(request(executor, "answer:end", std::nullopt)).result.text(), "end");
    // Checked after the last answer, so a second resumption caused by a late script has had its
    // chance to show.
    QCOMPARE(wrong, 0);
    QVERIFY(std::all_of(resumptions.begin(), resumptions.end(), [](int n) { return n == 1; }));
    // Requests that expire in the queue are dropped before the runner sees them, so there may be
    // fewer than 3000 sources; the extra one is "answer:end".
    QVERIFY(runner->sources().size() <= count + 1);
    QLoggingCategory::setFilterRules("");
}

void TestExecutor::jobsRunInTurnOnTheExecutionThread() {
    auto runner = std::make_shared<ControllableRunner>();
    AppleScriptExecutor executor(runner);
    auto script = request(executor, "block:first", std::nullopt);
    QVERIFY(runner->waitUntilEntered("first"));
    QStringList seenByJob;
    QThread* jobThread = nullptr;
    // Queued while the first script is blocked, so a job that jumped the queue or ran beside the
    // script would be possible to notice. The captured locals are written on the execution thread
    // and read here after the job has been awaited.
    auto job = executor.runOnExecutionThread([&] {
        seenByJob = runner->sources();
        jobThread = QThread::currentThread();
    });
    runner->release("first");
    QCoro::waitFor(std::move(job));
    QCOMPARE(seenByJob, QStringList{"block:first"}); // after the script submitted before it
    QVERIFY(jobThread && jobThread != qApp->thread());
    // A finished task keeps its result, so the script can be awaited after the job that ran behind
    // it.
    QCOMPARE(QCoro::waitFor(std::move(script)).result.text(), "first");
}

// Sets up a QCoreApplication, which gives the tests qApp and a main event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestExecutor)
#include "tst_executor.moc"
