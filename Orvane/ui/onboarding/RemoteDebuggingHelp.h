#pragma once

#include <QString>

struct BrowserDefinition;

// How a user lets Orvane reach a Chromium-family browser on Linux: its DevTools endpoint must be
// on, either from the browser's own page or by starting it with a debugging port.
class RemoteDebuggingHelp {
public:
    // The line shown beside a browser Orvane cannot reach yet.
    static QString explanation(const BrowserDefinition& browser);
    // A shell command that starts the browser with a debugging port and a profile of its own
    // (recent browsers refuse the port on their default profile).
    static QString launchCommand(const BrowserDefinition& browser);
    // The command for Chromium, when no installed browser gives a better one.
    static QString fallbackLaunchCommand();
};
