#pragma once

#include "Orvane/ui/onboarding/ShortcutRecorder.h"

class GlobalHotkey;

// The shortcut recorders' way to the global hotkey "showFloatingPanel": a new shortcut that
// cannot be grabbed is taken back at once, so the old one keeps working, and the reason goes
// back to the recorder.
class HotkeyRecorderBackend {
public:
    static constexpr const char* hotkeyName = "showFloatingPanel";

    static ShortcutRecorder::Backend forHotkey(GlobalHotkey& hotkeys);
    static ShortcutRecorder::Backend shared();
};
