#include "DevToolsHarness.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/apps/ApplicationRegistry.h"
#include "Orvane/platform/osa/OsaScriptRunner.h"

#include <qcoro/qcorotask.h>

DevToolsInstance instanceAt(qint64 pid, const QUrl& browserUrl) {
    DevToolsEndpoint found;
    found.pid = pid;
    found.browserUrl = browserUrl;
    return {pid, found, {}};
}

InstancesRunner::InstancesRunner(std::shared_ptr<ApplicationRegistry> registry,
                                 std::shared_ptr<DevToolsBrowser> browser)
    : interpreter_(std::make_unique<OsaScriptRunner>(std::move(registry)))
    , browser_(std::move(browser)) {}

InstancesRunner::~InstancesRunner() = default;

ScriptRunOutcome InstancesRunner::run(const QString& source) {
    browser_->setInstances(instances);
    return interpreter_->run(source);
}

InstancesHarness::InstancesHarness(int callTimeoutMs, std::shared_ptr<Clock> clock,
                                   int consentLimitMs)
    : registry(std::make_shared<ApplicationRegistry>())
    , browser(std::make_shared<DevToolsBrowser>("Chromium", callTimeoutMs, std::move(clock),
                                                consentLimitMs))
    , runner(std::make_shared<InstancesRunner>(registry, browser))
    , executor(runner)
    , provider(BrowserDefinition::supportedBrowsers().at(3), environment()) {
    registry->add(browser);
}

ProviderEnvironment InstancesHarness::environment() {
    ProviderEnvironment environment;
    environment.executor = &executor;
    environment.workspace = &workspace;
    return environment;
}

QList<BrowserTab> InstancesHarness::list() {
    return QCoro::waitFor(provider.fetchTabs());
}

ScriptResult InstancesHarness::run(const QString& source) {
    return QCoro::waitFor(executor.executeAsync(source, QStringLiteral("Chromium")));
}

DevToolsBrowser::Access InstancesHarness::access(QString* reason) {
    DevToolsBrowser::Access access = DevToolsBrowser::Access::notRunning;
    QString why;
    QCoro::waitFor(executor.runOnExecutionThread([&] {
        browser->setInstances(runner->instances);
        access = browser->access(&why);
    }));
    if (reason)
        *reason = why;
    return access;
}

void InstancesHarness::allowAsking() {
    QCoro::waitFor(executor.runOnExecutionThread([&] {
        browser->setInstances(runner->instances);
        browser->allowAsking();
    }));
}
