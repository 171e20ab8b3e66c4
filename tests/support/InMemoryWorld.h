#pragma once

#include "Orvane/platform/Workspace.h"
#include "Orvane/platform/apps/ApplicationRegistry.h"
#include "Orvane/providers/ProviderEnvironment.h"
#include "Orvane/scripting/AppleScriptExecutor.h"

#include <QJsonObject>
#include <QSet>

#include <atomic>
#include <memory>

// Browsers in memory, scripted for real: providers -> executor -> interpreter -> in-memory
// browsers of the fixture format. The workspace answers "running" for a catalogue browser when
// the world holds a running application with its process name.
class InMemoryWorld final : public Workspace, private ScriptRunner {
public:
    // `fixture` in the fixture format; the test fails to set up when it is invalid.
    explicit InMemoryWorld(const QJsonObject& fixture);
    explicit InMemoryWorld(const QByteArray& fixtureJson);
    ~InMemoryWorld() override;

    std::shared_ptr<InMemoryBrowser> browser(const QString& name) const;
    ApplicationRegistry& registry() { return *registry_; }
    AppleScriptExecutor& executor() { return *executor_; }
    // Waits until every script submitted so far has run (abandoned ones included).
    void drain();
    // How many scripts reached the interpreter.
    int scriptsRun() const { return scriptsRun_.load(); }

    ProviderEnvironment environment(double listingLimit = ProviderEnvironment::listingTimeout,
                                    double closeLimit = ProviderEnvironment::closeTimeout);

    // Workspace
    std::optional<QString> urlForApplication(const QString&) const override { return {}; }
    std::optional<QIcon> icon(const QString&) const override { return {}; }
    bool isApplicationRunning(const QString& bundleId) const override;
    bool isAvailable(const QString& bundleId) const override {
        return !unavailable.contains(bundleId);
    }
    // Browsers this world has no build of (as Linux has none of Safari, Orion and Arc).
    QSet<QString> unavailable;

private:
    ScriptRunOutcome run(const QString& source) override;

    std::shared_ptr<ApplicationRegistry> registry_;
    std::unique_ptr<ScriptRunner> interpreter_;
    std::unique_ptr<AppleScriptExecutor> executor_;
    std::atomic<int> scriptsRun_{0};
};
