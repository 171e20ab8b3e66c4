#include "Orvane/platform/Workspace.h"

#include "Orvane/platform/LinuxWorkspace.h"

namespace {
std::shared_ptr<Workspace>& sharedWorkspace() {
    static std::shared_ptr<Workspace> workspace = std::make_shared<LinuxWorkspace>();
    return workspace;
}
} // namespace

Workspace& Workspace::shared() {
    return *sharedWorkspace();
}

void Workspace::setShared(std::shared_ptr<Workspace> workspace) {
    sharedWorkspace() = std::move(workspace);
}
