// The executor's own cost per request: main thread -> execution thread -> main thread, with a
// runner that answers at once.
#include "BenchStats.h"

#include "Orvane/scripting/AppleScriptExecutor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <qcoro/qcorotask.h>

namespace {
class ImmediateRunner final : public ScriptRunner {
public:
    ScriptRunOutcome run(const QString&) override { return ScriptRunOutcome::completed("ok"); }
};

QCoro::Task<std::vector<double>> measure(AppleScriptExecutor& executor, int count,
                                         std::optional<double> timeout) {
    std::vector<double> micros;
    micros.reserve(size_t(count));
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        timer.start();
        co_await executor.executeAsync(QStringLiteral("return 1"), QStringLiteral("Chrome"),
                                       timeout);
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    co_return micros;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    AppleScriptExecutor executor(std::make_shared<ImmediateRunner>());
    QCoro::waitFor(measure(executor, 2000, 5.0)); // warm-up
    printPercentiles("executor round trip, no limit (target median <= 50 us)",
                     QCoro::waitFor(measure(executor, 20000, std::nullopt)), "us");
    printPercentiles("executor round trip, 5.0 s limit (target median <= 50 us)",
                     QCoro::waitFor(measure(executor, 20000, 5.0)), "us");
    return 0;
}
