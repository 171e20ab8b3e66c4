#pragma once

#include "Orvane/ui/onboarding/ShortcutRecorder.h"

// The shortcut recorders' way to the global hotkey "showFloatingPanel".
class HotkeyRecorderBackend {
public:
    static constexpr const char* hotkeyName = "showFloatingPanel";
    static ShortcutRecorder::Backend shared();
};
