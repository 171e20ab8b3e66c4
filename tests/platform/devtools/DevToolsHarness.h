#pragma once

#include "Orvane/platform/Workspace.h"
#include "Orvane/platform/devtools/DevToolsBrowser.h"
#include "Orvane/providers/ChromiumBrowserProvider.h"
#include "Orvane/scripting/AppleScriptExecutor.h"
#include "Orvane/scripting/ScriptRunner.h"

#include <memory>

class ApplicationRegistry;
class OsaScriptRunner;

// An instance at this DevTools endpoint, as discovery would give it.
DevToolsInstance instanceAt(qint64 pid, const QUrl& browserUrl);

// Tells the browser its instances before each script, as the process table would.
class InstancesRunner final : public ScriptRunner {
public:
    InstancesRunner(std::shared_ptr<ApplicationRegistry> registry,
                    std::shared_ptr<DevToolsBrowser> browser);
    ~InstancesRunner() override;
    ScriptRunOutcome run(const QString& source) override;

    QList<DevToolsInstance> instances;

private:
    std::unique_ptr<OsaScriptRunner> interpreter_;
    std::shared_ptr<DevToolsBrowser> browser_;
};

// Orvane's side over instances the test names: the Chromium provider, its scripts, the
// interpreter and one DevTools browser "Chromium".
struct InstancesHarness {
    explicit InstancesHarness(int callTimeoutMs = DevToolsBrowser::defaultCallTimeoutMs,
                              std::shared_ptr<Clock> clock = Clock::system(),
                              int consentLimitMs = DevToolsConnection::defaultConsentLimitMs);

    void setInstances(const QList<DevToolsInstance>& instances) { runner->instances = instances; }
    QList<BrowserTab> list();
    ScriptResult run(const QString& source);
    // What the permission screens ask, on the execution thread as the application asks it.
    DevToolsBrowser::Access access(QString* reason = nullptr);
    void allowAsking();

    struct RunningWorkspace final : Workspace {
        std::optional<QString> urlForApplication(const QString&) const override { return {}; }
        std::optional<QIcon> icon(const QString&) const override { return {}; }
        bool isApplicationRunning(const QString&) const override { return true; }
    } workspace;
    std::shared_ptr<ApplicationRegistry> registry;
    std::shared_ptr<DevToolsBrowser> browser;
    std::shared_ptr<InstancesRunner> runner;
    AppleScriptExecutor executor;
    ChromiumBrowserProvider provider;

private:
    ProviderEnvironment environment();
};
