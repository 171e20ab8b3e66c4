#pragma once

class AppleScriptExecutor;
class Workspace;

// What a scripted provider talks through, and its time limits (seconds). The defaults are the
// shared executor and workspace; tests pass their own and shorten the limits.
struct ProviderEnvironment {
    static constexpr double listingTimeout = 5.0;
    static constexpr double closeTimeout = 5.0;

    AppleScriptExecutor* executor = nullptr; // none: AppleScriptExecutor::shared()
    const Workspace* workspace = nullptr;    // none: Workspace::shared()
    double listingLimit = listingTimeout;
    double closeLimit = closeTimeout;
};
