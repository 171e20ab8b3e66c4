#pragma once

#include <QString>

#include <optional>

struct BrowserDefinition;

// How a user lets Orvane reach a browser on Linux: its remote-debugging endpoint must be on. A
// Chromium-family browser turns it on from its own page or is started with a debugging port
// and a profile of its own; a Firefox-family browser is started with a debugging port, by hand
// or from a desktop entry of the user's that adds it.
// `desktopEntry` is where the workspace found the browser's desktop entry (empty: not found);
// the commands name the browser as that entry does.
class RemoteDebuggingHelp {
public:
    // The line shown beside a browser Orvane cannot reach yet, above its launch command.
    static QString explanation(const BrowserDefinition& browser);
    // A shell command that starts the browser with a debugging port (a Chromium-family browser
    // also with a profile of its own: recent ones refuse the port on their default profile).
    static QString launchCommand(const BrowserDefinition& browser,
                                 const QString& desktopEntry = {});
    // Firefox family: a shell command that puts a copy of the browser's desktop entry, with the
    // debugging port added to its commands, in ~/.local/share/applications (where the user's
    // entries override the system's), and the line above it. None for other browsers.
    static std::optional<QString> desktopEntryCommand(const BrowserDefinition& browser,
                                                      const QString& desktopEntry = {});
    static QString desktopEntryExplanation();
    // Firefox family: what turning the port on exposes. None for other browsers.
    static std::optional<QString> warning(const BrowserDefinition& browser);
    // The command for Chromium, when no installed browser gives a better one.
    static QString fallbackLaunchCommand();
};
