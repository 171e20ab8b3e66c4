#pragma once

#include "Orvane/platform/Workspace.h"

#include <memory>

class ApplicationRegistry;

// The desktop as `orvane --fixture` shows it: a catalogue browser runs when the fixture holds a
// running application of its process name; nothing is installed and nothing has an icon.
class FixtureWorkspace final : public Workspace {
public:
    explicit FixtureWorkspace(std::shared_ptr<ApplicationRegistry> registry);

    std::optional<QString> urlForApplication(const QString&) const override { return {}; }
    std::optional<QIcon> icon(const QString&) const override { return {}; }
    bool isApplicationRunning(const QString& bundleId) const override;

private:
    std::shared_ptr<ApplicationRegistry> registry_;
};
