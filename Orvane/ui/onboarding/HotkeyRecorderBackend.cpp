#include "Orvane/ui/onboarding/HotkeyRecorderBackend.h"

#include "Orvane/platform/GlobalHotkey.h"

#include <QCoreApplication>

namespace {
QString tr(const char* text) {
    return QCoreApplication::translate("ShortcutRecorder", text);
}
} // namespace

ShortcutRecorder::Backend HotkeyRecorderBackend::forHotkey(GlobalHotkey& hotkeys) {
    const QString name = QLatin1String(hotkeyName);
    ShortcutRecorder::Backend backend;
    backend.current = [&hotkeys, name] {
        const std::optional<QKeyCombination> shortcut = hotkeys.shortcut(name);
        return shortcut ? QKeySequence(*shortcut) : QKeySequence();
    };
    backend.setShortcut = [&hotkeys, name](const QKeySequence& sequence) -> std::optional<QString> {
        const std::optional<QKeyCombination> previous = hotkeys.shortcut(name);
        hotkeys.setShortcut(name, sequence[0]);
        const GlobalHotkey::Availability availability = hotkeys.availability(name);
        if (availability == GlobalHotkey::Availability::grabbed)
            return std::nullopt;
        hotkeys.setShortcut(name, previous);
        if (availability == GlobalHotkey::Availability::notSupported)
            return tr("global shortcuts are not available in this session (no X11). Bind "
                      "\"orvane --show-panel\" to a key in your desktop's keyboard settings.");
        return tr("another program already uses it.");
    };
    return backend;
}

ShortcutRecorder::Backend HotkeyRecorderBackend::shared() {
    return forHotkey(GlobalHotkey::shared());
}
