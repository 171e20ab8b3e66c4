#include "Orvane/app/FixtureWorkspace.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/apps/ApplicationRegistry.h"

FixtureWorkspace::FixtureWorkspace(std::shared_ptr<ApplicationRegistry> registry)
    : registry_(std::move(registry)) {}

bool FixtureWorkspace::isApplicationRunning(const QString& bundleId) const {
    const BrowserDefinition* definition = BrowserDefinition::withBundleId(bundleId);
    return definition && registry_->isRunning(definition->processName);
}
