#include "Orvane/platform/GlobalHotkey.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QKeySequence>
#include <QSettings>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

// Grabs shortcuts on the root window of the application's X11 connection and turns their key
// presses into key-downs of the named hotkeys.
class GlobalHotkey::X11Grabber final : public GlobalHotkey::Grabber,
                                       public QAbstractNativeEventFilter {
public:
    explicit X11Grabber(xcb_connection_t* connection)
        : connection_(connection)
        , symbols_(xcb_key_symbols_alloc(connection)) {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        numLockMask_ = findNumLockMask();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~X11Grabber() override {
        if (auto* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
        for (const Grab& grab : grabs_)
            ungrab(grab);
        xcb_flush(connection_);
        xcb_key_symbols_free(symbols_);
    }

    // Each grab is checked with its own round trip: an error comes back only after the server
    // has seen the request, and an unchecked grab of a held key would read as success.
    bool grab(const QString& name, QKeyCombination shortcut) override {
        const auto keysym = keysymFor(shortcut.key());
        if (!keysym)
            return false;
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, *keysym);
        if (!codes)
            return false;
        const uint16_t modifiers = modifierMask(shortcut.keyboardModifiers());
        QList<Grab> taken;
        bool ok = codes[0] != XCB_NO_SYMBOL;
        for (int i = 0; ok && codes[i] != XCB_NO_SYMBOL; ++i) {
            for (const uint16_t locks : lockVariants()) {
                const Grab grab{name, codes[i], uint16_t(modifiers | locks)};
                xcb_void_cookie_t cookie =
                    xcb_grab_key_checked(connection_, 1, root_, grab.modifiers, grab.keycode,
                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                    std::free(error);
                    ok = false;
                    break;
                }
                taken.append(grab);
            }
        }
        std::free(codes);
        if (!ok) {
            // half a shortcut (say, only without NumLock) would work by surprise: give the new
            // one up entirely; what the name held before stays held
            for (const Grab& grab : taken) {
                if (!holds(name, grab))
                    ungrab(grab);
            }
            xcb_flush(connection_);
            return false;
        }
        // the old shortcut goes, except where it is the same key (a re-grab by its own holder
        // is the same grab)
        for (qsizetype i = grabs_.size() - 1; i >= 0; --i) {
            if (grabs_[i].name == name) {
                if (!taken.contains(grabs_[i]))
                    ungrab(grabs_[i]);
                grabs_.removeAt(i);
            }
        }
        grabs_ += taken;
        xcb_flush(connection_);
        return true;
    }

    void release(const QString& name) override {
        for (qsizetype i = grabs_.size() - 1; i >= 0; --i) {
            if (grabs_[i].name == name) {
                ungrab(grabs_[i]);
                grabs_.removeAt(i);
            }
        }
        xcb_flush(connection_);
    }

    bool limitedToX11Windows() const override {
        return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (press->event != root_)
            return false;
        const uint16_t state = press->state & ~uint16_t(XCB_MOD_MASK_LOCK | numLockMask_);
        for (const Grab& grab : grabs_) {
            if (grab.keycode == press->detail && grab.modifiers == state) {
                const QString name = grab.name; // the action may change the grabs
                if (keyDown)
                    keyDown(name);
                return true;
            }
        }
        return false;
    }

private:
    struct Grab {
        QString name;
        xcb_keycode_t keycode;
        uint16_t modifiers;
        bool operator==(const Grab& other) const {
            return keycode == other.keycode && modifiers == other.modifiers;
        }
    };

    bool holds(const QString& name, const Grab& grab) const {
        for (const Grab& held : grabs_) {
            if (held.name == name && held == grab)
                return true;
        }
        return false;
    }

    void ungrab(const Grab& grab) {
        xcb_ungrab_key(connection_, grab.keycode, root_, grab.modifiers);
    }

    QList<uint16_t> lockVariants() const {
        return {0, XCB_MOD_MASK_LOCK, numLockMask_, uint16_t(XCB_MOD_MASK_LOCK | numLockMask_)};
    }

    static uint16_t modifierMask(Qt::KeyboardModifiers modifiers) {
        uint16_t mask = 0;
        if (modifiers & Qt::ShiftModifier)
            mask |= XCB_MOD_MASK_SHIFT;
        if (modifiers & Qt::ControlModifier)
            mask |= XCB_MOD_MASK_CONTROL;
        if (modifiers & Qt::AltModifier)
            mask |= XCB_MOD_MASK_1;
        if (modifiers & Qt::MetaModifier)
            mask |= XCB_MOD_MASK_4;
        return mask;
    }

    // The modifier bit NumLock sets on this server (Mod2 almost everywhere).
    uint16_t findNumLockMask() const {
        constexpr xcb_keysym_t numLock = 0xff7f;
        uint16_t mask = XCB_MOD_MASK_2;
        xcb_keycode_t* numLockCodes = xcb_key_symbols_get_keycode(symbols_, numLock);
        auto* reply = xcb_get_modifier_mapping_reply(
            connection_, xcb_get_modifier_mapping(connection_), nullptr);
        if (reply && numLockCodes) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
            const int perModifier = reply->keycodes_per_modifier;
            for (int modifier = 0; modifier < 8; ++modifier) {
                for (int k = 0; k < perModifier; ++k) {
                    const xcb_keycode_t code = codes[modifier * perModifier + k];
                    for (int n = 0; code && numLockCodes[n] != XCB_NO_SYMBOL; ++n) {
                        if (numLockCodes[n] == code)
                            mask = uint16_t(1 << modifier);
                    }
                }
            }
        }
        std::free(reply);
        std::free(numLockCodes);
        return mask;
    }

    static std::optional<xcb_keysym_t> keysymFor(Qt::Key key) {
        if (key >= 0x20 && key <= 0x7e) // Latin-1 printable: the keysym is the lower-case char
            return xcb_keysym_t(QChar(char16_t(key)).toLower().unicode());
        if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
            return xcb_keysym_t(0xffbe + (key - Qt::Key_F1));
        switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 0xff09;
        case Qt::Key_Return:
            return 0xff0d;
        case Qt::Key_Enter:
            return 0xff8d;
        case Qt::Key_Escape:
            return 0xff1b;
        case Qt::Key_Backspace:
            return 0xff08;
        case Qt::Key_Delete:
            return 0xffff;
        case Qt::Key_Insert:
            return 0xff63;
        case Qt::Key_Home:
            return 0xff50;
        case Qt::Key_End:
            return 0xff57;
        case Qt::Key_Left:
            return 0xff51;
        case Qt::Key_Up:
            return 0xff52;
        case Qt::Key_Right:
            return 0xff53;
        case Qt::Key_Down:
            return 0xff54;
        case Qt::Key_PageUp:
            return 0xff55;
        case Qt::Key_PageDown:
            return 0xff56;
        default:
            return std::nullopt;
        }
    }

    xcb_connection_t* connection_;
    xcb_key_symbols_t* symbols_;
    xcb_window_t root_ = 0;
    uint16_t numLockMask_ = XCB_MOD_MASK_2;
    QList<Grab> grabs_;
};

namespace {
xcb_connection_t* x11Connection() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return nullptr;
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

std::unique_ptr<QSettings> openStorage(const QString& path) {
    if (path.isEmpty()) {
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                           QStringLiteral("Orvane"),
                                           QStringLiteral("GlobalHotkeys"));
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}
} // namespace

std::unique_ptr<GlobalHotkey::Grabber> GlobalHotkey::x11GrabberIfAvailable() {
    xcb_connection_t* connection = x11Connection();
    return connection ? std::make_unique<X11Grabber>(connection) : nullptr;
}

GlobalHotkey::GlobalHotkey(const QString& storagePath, QObject* parent)
    : GlobalHotkey(storagePath, x11GrabberIfAvailable(), parent) {}

GlobalHotkey::GlobalHotkey(const QString& storagePath, std::unique_ptr<Grabber> grabber,
                           QObject* parent)
    : QObject(parent)
    , storage_(openStorage(storagePath))
    , grabber_(std::move(grabber)) {
    if (grabber_)
        grabber_->keyDown = [this](const QString& name) { keyDown(name); };
}

GlobalHotkey::~GlobalHotkey() = default;

GlobalHotkey& GlobalHotkey::shared() {
    static auto* hotkeys = new GlobalHotkey; // lives as long as the process
    return *hotkeys;
}

void GlobalHotkey::registerHotkey(const QString& name, QKeyCombination defaultShortcut) {
    entries_[name].defaultShortcut = defaultShortcut;
    regrab(name);
}

void GlobalHotkey::onKeyDown(const QString& name, std::function<void()> action) {
    entries_[name].action = std::move(action);
}

std::optional<QKeyCombination> GlobalHotkey::shortcut(const QString& name) const {
    const auto entry = entries_.constFind(name);
    if (!storage_->contains(name)) {
        if (entry == entries_.cend())
            return std::nullopt;
        return entry->defaultShortcut;
    }
    // stored in the portable text form; an empty value is a shortcut the user cleared
    const QKeySequence stored =
        QKeySequence::fromString(storage_->value(name).toString(), QKeySequence::PortableText);
    if (stored.isEmpty())
        return std::nullopt;
    return stored[0];
}

void GlobalHotkey::setShortcut(const QString& name, std::optional<QKeyCombination> shortcut) {
    storage_->setValue(name, shortcut ? QKeySequence(*shortcut).toString(QKeySequence::PortableText)
                                      : QString());
    storage_->sync();
    regrab(name);
    emit shortcutChanged(name);
}

GlobalHotkey::Availability GlobalHotkey::tryShortcut(const QString& name,
                                                     QKeyCombination shortcut) {
    if (!grabber_)
        return Availability::notSupported;
    if (this->shortcut(name) == shortcut && availability(name) != Availability::inUse)
        return availability(name);
    if (!grabber_->grab(name, shortcut))
        return Availability::inUse;
    storage_->setValue(name, QKeySequence(shortcut).toString(QKeySequence::PortableText));
    storage_->sync();
    setAvailability(name, grantedAvailability());
    emit shortcutChanged(name);
    return availability(name);
}

GlobalHotkey::Availability GlobalHotkey::availability(const QString& name) const {
    return entries_.value(name).availability;
}

bool GlobalHotkey::isUnavailable(const QString& name) const {
    const Availability state = availability(name);
    return state == Availability::inUse || state == Availability::notSupported;
}

QString GlobalHotkey::text(QKeyCombination shortcut) {
    return QKeySequence(shortcut).toString(QKeySequence::NativeText);
}

GlobalHotkey::Availability GlobalHotkey::grantedAvailability() const {
    return grabber_->limitedToX11Windows() ? Availability::x11WindowsOnly : Availability::grabbed;
}

void GlobalHotkey::regrab(const QString& name) {
    const auto current = shortcut(name);
    Availability availability = Availability::noShortcut;
    if (!grabber_) {
        availability = current ? Availability::notSupported : Availability::noShortcut;
    } else if (!current) {
        grabber_->release(name);
    } else if (grabber_->grab(name, *current)) {
        availability = grantedAvailability();
    } else {
        // the user's shortcut stays theirs; what we held for the name goes
        grabber_->release(name);
        availability = Availability::inUse;
    }
    setAvailability(name, availability);
}

void GlobalHotkey::setAvailability(const QString& name, Availability availability) {
    entries_[name].availability = availability;
    emit availabilityChanged(name, availability);
}

void GlobalHotkey::keyDown(const QString& name) {
    const auto entry = entries_.constFind(name);
    if (entry != entries_.cend() && entry->action)
        entry->action();
}
