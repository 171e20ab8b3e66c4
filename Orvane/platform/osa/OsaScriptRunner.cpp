#include "Orvane/platform/osa/OsaScriptRunner.h"

#include "Orvane/platform/osa/OsaInterpreter.h"

#include <chrono>
#include <thread>

OsaScriptRunner::OsaScriptRunner(std::shared_ptr<ApplicationRegistry> world,
                                 std::function<void(double)> sleep)
    : world_(std::move(world))
    , sleep_(std::move(sleep)) {
    if (!sleep_) {
        sleep_ = [](double seconds) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        };
    }
}

ScriptRunOutcome OsaScriptRunner::run(const QString& source) {
    const OsaInterpreter interpreter(world_, sleep_);
    const OsaInterpreter::Outcome outcome = interpreter.run(source);
    if (outcome.error)
        return ScriptRunOutcome::failed(outcome.error->message, outcome.error->number);
    if (!outcome.result)
        return ScriptRunOutcome::completed(std::nullopt);
    return ScriptRunOutcome::completed(OsaInterpreter::outputText(*outcome.result));
}
