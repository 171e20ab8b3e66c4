#include "Orvane/ui/onboarding/HotkeyRecorderBackend.h"

// not connected to the hotkey facility yet: the recorder shows no shortcut and records nothing
ShortcutRecorder::Backend HotkeyRecorderBackend::shared() {
    return {};
}
