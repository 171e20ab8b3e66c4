#pragma once

#include "Orvane/ui/onboarding/ShortcutRecorder.h"

#include <QKeyCombination>

class GlobalHotkey;

// The shortcut recorders' way to the global hotkey "showFloatingPanel": a new shortcut counts
// only once it is grabbed for real (otherwise the old one keeps working and the reason goes
// back to the recorder), and a shortcut that opens nothing says so and why.
class HotkeyRecorderBackend {
public:
    static constexpr const char* hotkeyName = "showFloatingPanel";
    // Ctrl+Alt+Space: free on GNOME, KDE Plasma, Xfce, Cinnamon, MATE and openbox as they come
    // (Alt+Tab belongs to every Linux window manager). Holding Ctrl+Alt, Space again moves the
    // selection and Ctrl+Alt+W closes the selected tab.
    static constexpr QKeyCombination defaultShortcut{Qt::ControlModifier | Qt::AltModifier,
                                                     Qt::Key_Space};

    static ShortcutRecorder::Backend forHotkey(GlobalHotkey& hotkeys);
    static ShortcutRecorder::Backend shared();

    // Why the hotkey's shortcut opens nothing (another program holds it, no global shortcuts in
    // this session), or none while it works or is cleared.
    static std::optional<QString> problem(const GlobalHotkey& hotkeys);
};
