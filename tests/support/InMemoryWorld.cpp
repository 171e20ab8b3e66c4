#include "InMemoryWorld.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/osa/OsaScriptRunner.h"

#include <QJsonDocument>
#include <qcoro/qcorotask.h>

namespace {
// Scripts' `delay` does not hold the tests up.
void noSleep(double) {}

// The executor does not own the world; this forwards to it.
class RunnerOf final : public ScriptRunner {
public:
    explicit RunnerOf(ScriptRunner* runner)
        : runner_(runner) {}
    ScriptRunOutcome run(const QString& source) override { return runner_->run(source); }

private:
    ScriptRunner* runner_;
};
} // namespace

InMemoryWorld::InMemoryWorld(const QJsonObject& fixture) {
    QString error;
    registry_ = ApplicationRegistry::fromFixture(fixture, &error);
    if (!registry_)
        qFatal("invalid fixture: %s", qPrintable(error));
    interpreter_ = std::make_unique<OsaScriptRunner>(registry_, noSleep);
    executor_ = std::make_unique<AppleScriptExecutor>(
        std::make_shared<RunnerOf>(static_cast<ScriptRunner*>(this)));
}

InMemoryWorld::InMemoryWorld(const QByteArray& fixtureJson)
    : InMemoryWorld(QJsonDocument::fromJson(fixtureJson).object()) {}

// the executor goes first: it finishes the scripts already submitted
InMemoryWorld::~InMemoryWorld() {
    executor_.reset();
}

std::shared_ptr<InMemoryBrowser> InMemoryWorld::browser(const QString& name) const {
    return registry_->browser(name);
}

void InMemoryWorld::drain() {
    QCoro::waitFor(executor_->executeAsync(QString(), QStringLiteral("drain")));
}

ProviderEnvironment InMemoryWorld::environment(double listingLimit, double closeLimit) {
    ProviderEnvironment environment;
    environment.executor = executor_.get();
    environment.workspace = this;
    environment.listingLimit = listingLimit;
    environment.closeLimit = closeLimit;
    return environment;
}

bool InMemoryWorld::isApplicationRunning(const QString& bundleId) const {
    for (const BrowserDefinition& definition : BrowserDefinition::supportedBrowsers()) {
        if (definition.bundleId == bundleId)
            return registry_->isRunning(definition.processName);
    }
    return false;
}

ScriptRunOutcome InMemoryWorld::run(const QString& source) {
    ++scriptsRun_;
    return interpreter_->run(source);
}
