// Runs on the test desktop (Xvfb under openbox, tests/app/with-desktop.sh): real grabs on a real
// X server whose window manager holds Alt+Tab, key presses injected at the server (XTEST).
#include "Orvane/platform/GlobalHotkey.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace {
constexpr xcb_keysym_t altKey = 0xffe9;
constexpr xcb_keysym_t tabKey = 0xff09;
constexpr xcb_keysym_t numLockKey = 0xff7f;
constexpr xcb_keysym_t capsLockKey = 0xffe5;
constexpr xcb_keysym_t controlKey = 0xffe3;
constexpr xcb_keysym_t spaceKey = 0x20;
const QString name = QStringLiteral("showFloatingPanel");

// Another client of the same X server: types keys and may hold grabs of its own.
class OtherClient {
public:
    OtherClient()
        : connection_(xcb_connect(nullptr, nullptr))
        , symbols_(xcb_key_symbols_alloc(connection_)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~OtherClient() {
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }

    xcb_keycode_t code(xcb_keysym_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        const xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }
    void key(xcb_keysym_t keysym, bool down) {
        xcb_test_fake_input(connection_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code(keysym),
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void tap(xcb_keysym_t keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    void altTab() {
        key(altKey, true);
        tap(tabKey);
        key(altKey, false);
    }
    void controlAltSpace() {
        key(controlKey, true);
        key(altKey, true);
        tap(spaceKey);
        key(altKey, false);
        key(controlKey, false);
    }
    // Whether this client could take the key with these modifiers (and then holds it).
    bool grab(xcb_keysym_t keysym, uint16_t modifiers) {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(connection_, 1, root_, modifiers, code(keysym),
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        std::free(error);
        return !error;
    }
    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_;
    xcb_key_symbols_t* symbols_;
    xcb_window_t root_ = 0;
};
} // namespace

class TestGlobalHotkey : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void grabbedShortcutRunsTheAction_data();
    void grabbedShortcutRunsTheAction();
    void shortcutHeldByTheWindowManager();
    void aRefusedShortcutLeavesTheOldOneWorking();
    void theFacilityKeepsTheUsersShortcut();
    void aStoredShortcutHeldElsewhereStaysTheUsers();
    void underXWaylandTheGrabIsLimited();
};

namespace {
const QKeyCombination defaultShortcut(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space);
const QKeyCombination altTab(Qt::AltModifier, Qt::Key_Tab);

// openbox lets go of its keys and grabs them again after each change of the keyboard mapping
// (the lock keys typed by the tests before): wait until it has held Alt+Tab for a while
void waitUntilTheWindowManagerHoldsAltTab() {
    QDeadlineTimer deadline(10000);
    int heldInARow = 0;
    while (heldInARow < 10 && !deadline.hasExpired()) {
        heldInARow = OtherClient().grab(tabKey, XCB_MOD_MASK_1) ? 0 : heldInARow + 1;
        QTest::qWait(20);
    }
    QVERIFY2(heldInARow >= 10, "openbox does not hold Alt+Tab");
}
} // namespace

void TestGlobalHotkey::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // a real window manager runs and holds Alt+Tab, as on users' desktops
    QVERIFY2(!OtherClient().grab(tabKey, XCB_MOD_MASK_1),
             "Alt+Tab is free: the test needs the desktop of tests/app/with-desktop.sh");
}

void TestGlobalHotkey::grabbedShortcutRunsTheAction_data() {
    QTest::addColumn<quint32>("lock"); // a lock key switched on around the press, or 0
    QTest::newRow("plain") << quint32(0);
    QTest::newRow("NumLock on") << quint32(numLockKey);
    QTest::newRow("CapsLock on") << quint32(capsLockKey);
}

void TestGlobalHotkey::grabbedShortcutRunsTheAction() {
    QFETCH(quint32, lock);
    QTemporaryDir dir;
    GlobalHotkey hotkeys(dir.filePath(QStringLiteral("hotkeys.ini")));
    int presses = 0;
    hotkeys.onKeyDown(name, [&] { ++presses; });
    hotkeys.registerHotkey(name, defaultShortcut);
    QCOMPARE(hotkeys.availability(name), GlobalHotkey::Availability::grabbed);

    OtherClient keyboard;
    if (lock)
        keyboard.tap(lock);
    keyboard.controlAltSpace();
    QTRY_COMPARE(presses, 1);
    keyboard.tap(spaceKey); // Space alone is not the hotkey
    keyboard.controlAltSpace();
    QTRY_COMPARE(presses, 2);
    if (lock)
        keyboard.tap(lock);
}

void TestGlobalHotkey::shortcutHeldByTheWindowManager() {
    // the old default: openbox holds Alt+Tab, as GNOME, KDE, Xfce and Cinnamon do
    waitUntilTheWindowManagerHoldsAltTab();
    QTemporaryDir dir;
    GlobalHotkey hotkeys(dir.filePath(QStringLiteral("hotkeys.ini")));
    QSignalSpy reports(&hotkeys, &GlobalHotkey::availabilityChanged);
    hotkeys.registerHotkey(name, altTab);
    QCOMPARE(hotkeys.availability(name), GlobalHotkey::Availability::inUse);
    QVERIFY(hotkeys.isUnavailable(name));
    QCOMPARE(reports.size(), 1);

    // the default is free on this desktop: it takes effect
    hotkeys.registerHotkey(name, defaultShortcut);
    QCOMPARE(hotkeys.availability(name), GlobalHotkey::Availability::grabbed);
    QVERIFY(!hotkeys.isUnavailable(name));
}

void TestGlobalHotkey::aRefusedShortcutLeavesTheOldOneWorking() {
    waitUntilTheWindowManagerHoldsAltTab();
    QTemporaryDir dir;
    const QString storage = dir.filePath(QStringLiteral("hotkeys.ini"));
    GlobalHotkey hotkeys(storage);
    int presses = 0;
    hotkeys.onKeyDown(name, [&] { ++presses; });
    hotkeys.registerHotkey(name, defaultShortcut);
    QSignalSpy changes(&hotkeys, &GlobalHotkey::shortcutChanged);

    // what the recorder does with a key the window manager holds: nothing changes
    QCOMPARE(hotkeys.tryShortcut(name, altTab), GlobalHotkey::Availability::inUse);
    QCOMPARE(hotkeys.shortcut(name), std::optional(defaultShortcut));
    QCOMPARE(hotkeys.availability(name), GlobalHotkey::Availability::grabbed);
    QCOMPARE(changes.size(), 0);
    QVERIFY(!QSettings(storage, QSettings::IniFormat).contains(name)); // the default, not stored
    OtherClient keyboard;
    keyboard.controlAltSpace();
    QTRY_COMPARE(presses, 1);

    // a free one is taken for real, stored, and the old one let go
    const QKeyCombination ctrlAltK(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);
    QCOMPARE(hotkeys.tryShortcut(name, ctrlAltK), GlobalHotkey::Availability::grabbed);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(hotkeys.shortcut(name), std::optional(ctrlAltK));
    QVERIFY(OtherClient().grab(spaceKey, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
}

void TestGlobalHotkey::theFacilityKeepsTheUsersShortcut() {
    waitUntilTheWindowManagerHoldsAltTab();
    QTemporaryDir dir;
    const QString storage = dir.filePath(QStringLiteral("hotkeys.ini"));
    const QKeyCombination altTab(Qt::AltModifier, Qt::Key_Tab);
    const QKeyCombination ctrlSpace(Qt::ControlModifier, Qt::Key_Space);
    {
        GlobalHotkey hotkeys(storage);
        hotkeys.registerHotkey(name, altTab);
        QCOMPARE(hotkeys.shortcut(name), std::optional(altTab));
        hotkeys.setShortcut(name, ctrlSpace);
    }
    GlobalHotkey again(storage);
    int presses = 0;
    again.onKeyDown(name, [&] { ++presses; });
    again.registerHotkey(name, altTab);
    QCOMPARE(again.shortcut(name), std::optional(ctrlSpace));
    // (Alt+Tab is not pressed here: openbox holds it, and its window cycling would take the
    // keyboard from the keys that follow)
    OtherClient keyboard;
    keyboard.key(controlKey, true);
    keyboard.tap(spaceKey);
    keyboard.key(controlKey, false);
    QTRY_COMPARE(presses, 1);

    again.setShortcut(name, std::nullopt);
    QCOMPARE(again.shortcut(name), std::nullopt);
    QCOMPARE(again.availability(name), GlobalHotkey::Availability::noShortcut);
    GlobalHotkey third(storage);
    third.registerHotkey(name, altTab);
    QCOMPARE(third.shortcut(name), std::nullopt); // cleared stays cleared, not the default
}

void TestGlobalHotkey::aStoredShortcutHeldElsewhereStaysTheUsers() {
    waitUntilTheWindowManagerHoldsAltTab();
    QTemporaryDir dir;
    const QString storage = dir.filePath(QStringLiteral("hotkeys.ini"));
    {
        GlobalHotkey hotkeys(storage);
        hotkeys.registerHotkey(name, defaultShortcut);
        hotkeys.setShortcut(name, altTab); // the user's choice, whatever holds it
        QCOMPARE(hotkeys.availability(name), GlobalHotkey::Availability::inUse);
    }
    GlobalHotkey again(storage);
    again.registerHotkey(name, defaultShortcut);
    QCOMPARE(again.shortcut(name), std::optional(altTab));
    QCOMPARE(again.availability(name), GlobalHotkey::Availability::inUse);
    // nothing of ours is held meanwhile: the default stays free for others
    QVERIFY(OtherClient().grab(spaceKey, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
}

void TestGlobalHotkey::underXWaylandTheGrabIsLimited() {
    // keys reach an XWayland grab only while an X11 window has the focus: say so
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    QTemporaryDir dir;
    GlobalHotkey hotkeys(dir.filePath(QStringLiteral("hotkeys.ini")));
    hotkeys.registerHotkey(name, defaultShortcut);
    qunsetenv("WAYLAND_DISPLAY");
    QCOMPARE(hotkeys.availability(name), GlobalHotkey::Availability::x11WindowsOnly);
}

QTEST_MAIN(TestGlobalHotkey)
#include "tst_globalhotkey.moc"
