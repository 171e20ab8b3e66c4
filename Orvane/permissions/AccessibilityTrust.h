#pragma once

#include <memory>

// Whether the desktop lets Orvane grab its global hotkey and raise other applications' windows.
// On Linux that is an X11 display: a Wayland session without X11 offers neither to an
// application, and there is nothing the user can grant from a prompt.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;

    virtual bool isProcessTrusted() const = 0;
    // Asks the system to show its own prompt for the permission, where it has one.
    virtual void promptForTrust() = 0;

    // The running desktop's answer (X11: trusted; anything else: not).
    static std::shared_ptr<AccessibilityTrust> system();
};
