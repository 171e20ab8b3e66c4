// A step of the wall clock (the user sets the date, NTP corrects it) changes no time limit,
// cooldown or rate limit: they all run on Clock::system(), which is monotonic. The step is
// real for this process: clock_gettime(CLOCK_REALTIME) and gettimeofday() are answered here,
// shifted by the test, for every library of the process (Qt, libstdc++), while the monotonic
// clock is left alone.
#include "InMemoryWorld.h"

#include "Orvane/mcp/MCPTools.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/providers/BrowserProvider.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/Clock.h"
#include "Orvane/tabs/BrowserTabsManager.h"

#include <QDateTime>
#include <QJsonObject>
#include <QtTest>

#include <atomic>
#include <ctime>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
std::atomic<long long> wallOffsetSeconds{0};

void stepWallClock(long long seconds) {
    wallOffsetSeconds += seconds;
}
} // namespace

// The executable's own definitions come first in symbol lookup: every library's calls land here.
extern "C" int clock_gettime(clockid_t clock, struct timespec* time) {
    const long result = syscall(SYS_clock_gettime, clock, time);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        time->tv_sec += wallOffsetSeconds.load();
    return int(result);
}

extern "C" int gettimeofday(struct timeval* time, void*) {
    timespec now{};
    const int result = clock_gettime(CLOCK_REALTIME, &now);
    if (result == 0 && time) {
        time->tv_sec = now.tv_sec;
        time->tv_usec = now.tv_nsec / 1000;
    }
    return result;
}

namespace {
const QByteArray world = R"({"applications": [
  {"name": "Google Chrome", "dictionary": "chromium", "running": true,
   "windows": [{"id": 1, "activeTabIndex": 0, "tabs": [
      {"id": 11, "title": "Inbox", "url": "https://mail.example.com/"}]}]}]})";

// The rate-limited tools over in-memory browsers, on the given clock.
struct Tools {
    explicit Tools(std::shared_ptr<Clock> clock)
        : inMemory(world) {
        BrowserTabsManager::Options options;
        options.alertSound = [] {};
        manager = std::make_unique<BrowserTabsManager>(
            BrowserTabsManager::catalogueProviders(inMemory.environment()), clock, analytics,
            options);
        automation = std::make_unique<AutomationManager>(nullptr, inMemory, nullptr);
        tools = std::make_unique<MCPTools>(*manager, *automation, inMemory, analytics, clock);
    }
    ~Tools() { inMemory.drain(); }

    // "invalid_arguments" (counted, no browser work), or "rate_limited".
    QString call() {
        const auto result = QCoro::waitFor(tools->callTool(QStringLiteral("activate_tab"), {}));
        return result ? result->toObject().value("structuredContent")["error"]["code"].toString()
                      : QStringLiteral("<no result>");
    }

    InMemoryWorld inMemory;
    Analytics analytics;
    std::unique_ptr<BrowserTabsManager> manager;
    std::unique_ptr<AutomationManager> automation;
    std::unique_ptr<MCPTools> tools;
};
} // namespace

class TestSteppedClock : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { wallOffsetSeconds = 0; }
    void theStepIsRealForThisProcess();
    void systemClockIgnoresTheStep();
    void rateLimitIgnoresTheStep();
};

void TestSteppedClock::theStepIsRealForThisProcess() {
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    stepWallClock(-3600);
    QVERIFY(QDateTime::currentSecsSinceEpoch() <= before - 3599);
    const double wallBefore = Clock::wall()->now();
    stepWallClock(7200);
    QVERIFY(Clock::wall()->now() >= wallBefore + 7199);
}

void TestSteppedClock::systemClockIgnoresTheStep() {
    const std::shared_ptr<Clock> clock = Clock::system();
    const double before = clock->now();
    stepWallClock(-3600);
    const double afterBack = clock->now();
    QVERIFY(afterBack >= before && afterBack - before < 1.0);
    stepWallClock(7200);
    QVERIFY(clock->now() - before < 1.0);
    // shown as a date, a time of it reads as the (stepped) wall clock does
    QVERIFY(std::abs(clock->wallTime(clock->now()) - Clock::wall()->now()) < 1.0);
}

void TestSteppedClock::rateLimitIgnoresTheStep() {
    Tools limited(Clock::system());
    for (int i = 0; i < MCPTools::rateLimitMaxCalls; ++i)
        QCOMPARE(limited.call(), QStringLiteral("invalid_arguments"));
    QCOMPARE(limited.call(), QStringLiteral("rate_limited"));
    stepWallClock(-3600); // back: the window must not last an hour longer
    QCOMPARE(limited.call(), QStringLiteral("rate_limited"));
    stepWallClock(7200); // forward: the window must not end early
    QCOMPARE(limited.call(), QStringLiteral("rate_limited"));

    // the same forward step frees a limit kept on the wall clock: the step above was real
    wallOffsetSeconds = 0;
    Tools onWallClock(Clock::wall());
    for (int i = 0; i < MCPTools::rateLimitMaxCalls; ++i)
        onWallClock.call();
    QCOMPARE(onWallClock.call(), QStringLiteral("rate_limited"));
    stepWallClock(3600);
    QCOMPARE(onWallClock.call(), QStringLiteral("invalid_arguments"));
}

QTEST_GUILESS_MAIN(TestSteppedClock)
#include "tst_steppedclock.moc"
