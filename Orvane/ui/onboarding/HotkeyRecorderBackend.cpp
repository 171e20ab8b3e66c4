#include "Orvane/ui/onboarding/HotkeyRecorderBackend.h"

#include "Orvane/platform/GlobalHotkey.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
QString tr(const char* text) {
    return QCoreApplication::translate("ShortcutRecorder", text);
}

const QString bindCommandHint() {
    return tr("Bind the command \"orvane --show-panel\" to a key in your desktop's keyboard "
              "settings instead.");
}
} // namespace

std::optional<QString> HotkeyRecorderBackend::problem(const GlobalHotkey& hotkeys) {
    const QString name = QLatin1String(hotkeyName);
    const std::optional<QKeyCombination> shortcut = hotkeys.shortcut(name);
    const QString keys = shortcut ? GlobalHotkey::text(*shortcut) : QString();
    switch (hotkeys.availability(name)) {
    case GlobalHotkey::Availability::inUse:
        return tr("%1 is unavailable: another program (often the window manager) uses it, so it "
                  "does not open Orvane. Click the shortcut to record another.")
            .arg(keys);
    case GlobalHotkey::Availability::notSupported:
        return tr("%1 is unavailable: this session offers Orvane no global shortcuts (no X11). %2")
            .arg(keys, bindCommandHint());
    case GlobalHotkey::Availability::x11WindowsOnly:
        return tr("In this Wayland session %1 works only while an X11 window has the focus. %2")
            .arg(keys, bindCommandHint());
    case GlobalHotkey::Availability::grabbed:
    case GlobalHotkey::Availability::noShortcut:
        break;
    }
    return std::nullopt;
}

ShortcutRecorder::Backend HotkeyRecorderBackend::forHotkey(GlobalHotkey& hotkeys) {
    const QString name = QLatin1String(hotkeyName);
    ShortcutRecorder::Backend backend;
    backend.current = [&hotkeys, name] {
        const std::optional<QKeyCombination> shortcut = hotkeys.shortcut(name);
        return shortcut ? QKeySequence(*shortcut) : QKeySequence();
    };
    backend.setShortcut = [&hotkeys, name](const QKeySequence& sequence) -> std::optional<QString> {
        switch (hotkeys.tryShortcut(name, sequence[0])) {
        case GlobalHotkey::Availability::grabbed:
        case GlobalHotkey::Availability::x11WindowsOnly:
        case GlobalHotkey::Availability::noShortcut:
            return std::nullopt;
        case GlobalHotkey::Availability::notSupported:
            return tr("this session offers Orvane no global shortcuts (no X11). %1")
                .arg(bindCommandHint());
        case GlobalHotkey::Availability::inUse:
            break;
        }
        return tr("another program already uses it.");
    };
    backend.problem = [&hotkeys] { return problem(hotkeys); };
    backend.observe = [&hotkeys, name](QObject* context, std::function<void()> changed) {
        const auto forName = [name, changed](const QString& changedName) {
            if (changedName == name)
                changed();
        };
        QObject::connect(&hotkeys, &GlobalHotkey::shortcutChanged, context, forName);
        QObject::connect(&hotkeys, &GlobalHotkey::availabilityChanged, context,
                         [forName](const QString& changedName) { forName(changedName); });
    };
    return backend;
}

ShortcutRecorder::Backend HotkeyRecorderBackend::shared() {
    return forHotkey(GlobalHotkey::shared());
}
