#pragma once

#include <QHash>
#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

// System-wide hotkeys by name. Each name has a default shortcut; the user's own choice is kept
// here, in a settings file of the facility's own, never among the application's settings, and
// it is never replaced behind the user's back: a stored shortcut another program holds stays
// the user's, reported as `inUse` until they record another.
//
// On X11 a shortcut is grabbed on the root window, also with NumLock and CapsLock on, so a lock
// key never disables it; the outcome is known only after a round trip to the server. Another
// program may already hold the shortcut (window managers keep Alt+Tab): that is reported as
// `inUse`, never ignored. Without X11 (a Wayland session) there is no way to grab keys:
// `notSupported`, and the desktop's own shortcut settings must run `orvane --show-panel`
// instead. Main thread only.
class GlobalHotkey final : public QObject {
    Q_OBJECT
public:
    // x11WindowsOnly: grabbed through XWayland in a Wayland session, where the key reaches the
    // grab only while an X11 window has the focus
    enum class Availability { grabbed, x11WindowsOnly, inUse, notSupported, noShortcut };

    // What takes keys from the system: the X server here, a stand-in in tests.
    class Grabber {
    public:
        virtual ~Grabber() = default;
        // Makes `shortcut` the key `name` holds, in place of what it held. False when the
        // system refuses it (another program holds it): the old grab then stays as it was.
        virtual bool grab(const QString& name, QKeyCombination shortcut) = 0;
        virtual void release(const QString& name) = 0;
        // The grab sees keys only while an X11 window has the focus (XWayland).
        virtual bool limitedToX11Windows() const { return false; }
        // Called with the name whose shortcut was pressed; set by the facility.
        std::function<void(const QString& name)> keyDown;
    };

    // `storagePath`: the file keeping the user's shortcuts; empty: the facility's own file in
    // the user's config directory. Grabs through X11 where the application has it.
    explicit GlobalHotkey(const QString& storagePath = {}, QObject* parent = nullptr);
    // With `grabber` (none: no system-wide hotkeys at all, as without X11).
    GlobalHotkey(const QString& storagePath, std::unique_ptr<Grabber> grabber,
                 QObject* parent = nullptr);
    ~GlobalHotkey() override;

    static GlobalHotkey& shared();

    // Registers `name` with its default shortcut and grabs its current shortcut.
    void registerHotkey(const QString& name, QKeyCombination defaultShortcut);
    // The action runs on each key-down of the name's shortcut.
    void onKeyDown(const QString& name, std::function<void()> action);

    // The user's shortcut, else the default; none when the user cleared it.
    std::optional<QKeyCombination> shortcut(const QString& name) const;
    // Stores `shortcut` as the user's (none: cleared) and grabs it, whether or not the system
    // grants it.
    void setShortcut(const QString& name, std::optional<QKeyCombination> shortcut);
    // What the shortcut recorder does: `shortcut` becomes the user's only if it is grabbed for
    // real; otherwise nothing changes (the old shortcut keeps working) and the answer says why.
    Availability tryShortcut(const QString& name, QKeyCombination shortcut);
    Availability availability(const QString& name) const;
    // True when the name's shortcut opens nothing although it is set (held elsewhere, or no
    // global shortcuts at all in this session).
    bool isUnavailable(const QString& name) const;

    // "Ctrl+Alt+Space"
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

    static std::unique_ptr<Grabber> x11GrabberIfAvailable();
    void regrab(const QString& name);
    void setAvailability(const QString& name, Availability availability);
    Availability grantedAvailability() const;
    void keyDown(const QString& name);

    std::unique_ptr<QSettings> storage_;
    std::unique_ptr<Grabber> grabber_; // none without X11
    QHash<QString, Entry> entries_;
};
