#include "Orvane/app/FixtureWorkspace.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/apps/ApplicationRegistry.h"

FixtureWorkspace::FixtureWorkspace(std::shared_ptr<ApplicationRegistry> registry)
    : registry_(std::move(registry)) {}

bool FixtureWorkspace::isApplicationRunning(const QString& bundleId) const {
    for (const BrowserDefinition& definition : BrowserDefinition::supportedBrowsers()) {
        if (definition.bundleId == bundleId)
            return registry_->isRunning(definition.processName);
    }
    return false;
}
