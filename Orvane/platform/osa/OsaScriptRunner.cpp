#include "Orvane/platform/osa/OsaScriptRunner.h"

#include "Orvane/platform/osa/OsaInterpreter.h"

#include "Orvane/platform/apps/ApplicationRegistry.h"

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

OsaScriptRunner::Applications OsaScriptRunner::applications() const {
    Applications applications;
    for (const QString& name : world_->names()) {
        const auto app = world_->application(name);
        applications.append({name, app ? &app->dictionary() : nullptr});
    }
    return applications;
}

ScriptRunOutcome OsaScriptRunner::run(const QString& source) {
    const OsaInterpreter interpreter(world_, sleep_);
    Applications current = applications();
    if (!lastScript_ || source != lastSource_ || current != lastApplications_) {
        try {
            lastScript_ = interpreter.parse(source);
        } catch (const ScriptFailure& failure) {
            lastScript_.reset();
            return ScriptRunOutcome::failed(failure.message, failure.number);
        }
        lastSource_ = source;
        lastApplications_ = std::move(current);
    }
    const OsaInterpreter::Outcome outcome = interpreter.run(*lastScript_);
    if (outcome.error)
        return ScriptRunOutcome::failed(outcome.error->message, outcome.error->number);
    if (!outcome.result)
        return ScriptRunOutcome::completed(std::nullopt);
    return ScriptRunOutcome::completed(OsaInterpreter::outputText(*outcome.result));
}
