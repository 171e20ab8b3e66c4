#pragma once

#include <QHash>
#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QSettings;

// System-wide hotkeys by name. Each name has a default shortcut; the user's own choice is kept
// here, in a settings file of the facility's own, never among the application's settings.
//
// On X11 a shortcut is grabbed on the root window, also with NumLock and CapsLock on, so a lock
// key never disables it. Another program may already hold the shortcut (window managers keep
// Alt+Tab): that is reported as `inUse`, never ignored. Without X11 (a Wayland session) there is
// no way to grab keys: `notSupported`, and the desktop's own shortcut settings must run
// `orvane --show-panel` instead. Main thread only.
class GlobalHotkey final : public QObject {
    Q_OBJECT
public:
    // x11WindowsOnly: grabbed through XWayland in a Wayland session, where the key reaches the
    // grab only while an X11 window has the focus
    enum class Availability { grabbed, x11WindowsOnly, inUse, notSupported, noShortcut };

    // `storagePath`: the file keeping the user's shortcuts; empty: the facility's own file in
    // the user's config directory.
    explicit GlobalHotkey(const QString& storagePath = {}, QObject* parent = nullptr);
    ~GlobalHotkey() override;

    static GlobalHotkey& shared();

    // Registers `name` with its default shortcut and grabs its current shortcut.
    void registerHotkey(const QString& name, QKeyCombination defaultShortcut);
    // The action runs on each key-down of the name's shortcut.
    void onKeyDown(const QString& name, std::function<void()> action);

    // The user's shortcut, else the default; none when the user cleared it.
    std::optional<QKeyCombination> shortcut(const QString& name) const;
    // What the shortcut recorder stores: a new shortcut, or none to clear it. Takes effect at once.
    void setShortcut(const QString& name, std::optional<QKeyCombination> shortcut);
    Availability availability(const QString& name) const;

    // The menu item shows the name's shortcut and follows later changes of it.
    void setMenuShortcut(QAction* action, const QString& name);

    // "Alt+Tab"
    static QString text(QKeyCombination shortcut);

signals:
    void shortcutChanged(const QString& name);
    void availabilityChanged(const QString& name, GlobalHotkey::Availability availability);

private:
    class X11Grabber;
    struct Entry {
        QKeyCombination defaultShortcut;
        std::function<void()> action;
        Availability availability = Availability::noShortcut;
    };

    void regrab(const QString& name);
    void keyDown(const QString& name);

    std::unique_ptr<QSettings> storage_;
    std::unique_ptr<X11Grabber> grabber_; // none without X11
    QHash<QString, Entry> entries_;
};
