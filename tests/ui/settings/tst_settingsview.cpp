#include "Orvane/platform/GlobalHotkey.h"
#include "Orvane/platform/LoginItem.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/ui/onboarding/HotkeyRecorderBackend.h"
#include "Orvane/ui/onboarding/ShortcutRecorder.h"
#include "Orvane/ui/settings/SegmentedPicker.h"
#include "Orvane/ui/settings/SettingsView.h"
#include "Orvane/ui/settings/ToggleSwitch.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The General pane: what it shows with nothing stored, that every control writes its key at
// once and follows writes from elsewhere, launch at login, and the shortcut recorder.
class TestSettingsView : public QObject {
    Q_OBJECT
private slots:
    void showsFallbacksWithNothingStored_data();
    void showsFallbacksWithNothingStored();
    void controlsWriteAndFollowTheirKeys();
    void launchAtLoginWritesAndRemovesTheEntry();
    void recorderKeepsTheOldShortcutWhenTheNewOneIsRefused();
    void recorderMarksAnUnavailableShortcut();
    void recorderOverTheHotkeyFacility();
    void faviconFooterSaysWhereIconsComeFrom();

private:
    struct FakeHotkey {
        QKeySequence current = QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key_Tab));
        QList<QKeySequence> taken = {
            QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Space))};
        std::optional<QString> problem; // of the current shortcut
        std::function<void()> changed;
        ShortcutRecorder::Backend backend() {
            return {
                [this] { return current; },
                [this](const QKeySequence& shortcut) -> std::optional<QString> {
                    if (taken.contains(shortcut))
                        return QStringLiteral("another program already uses it.");
                    current = shortcut;
                    problem.reset();
                    return std::nullopt;
                },
                [this] { return problem; },
                [this](QObject*, std::function<void()> notify) { changed = std::move(notify); }};
        }
    };

    QTemporaryDir dir_;
};

namespace {
// what the application registers at every launch
const QVariantMap registered{{"showIconInDock", true},
                             {"panelAppearanceMode", 0},
                             {"showFaviconsInTabList", true},
                             {"mcpServerEnabled", false},
                             {"mcpServerPort", 7340}};

bool switchOn(QWidget& pane, const char* key) {
    auto* toggle = pane.findChild<ToggleSwitch*>(QLatin1String(key));
    return toggle && toggle->isChecked();
}
int pickerIndex(QWidget& pane, const char* key) {
    auto* picker = pane.findChild<SegmentedPicker*>(QLatin1String(key));
    return picker ? picker->currentIndex() : -2;
}
} // namespace

void TestSettingsView::showsFallbacksWithNothingStored_data() {
    QTest::addColumn<bool>("registerDefaults");
    QTest::addColumn<bool>("favicons");
    // registered: favicons on; the control's own fallback is off
    QTest::newRow("registered") << true << true;
    QTest::newRow("nothing registered") << false << false;
}

void TestSettingsView::showsFallbacksWithNothingStored() {
    QFETCH(bool, registerDefaults);
    QFETCH(bool, favicons);
    UserDefaults defaults(dir_.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".ini"));
    if (registerDefaults)
        defaults.registerDefaults(registered);
    LoginItem login(dir_.filePath(QStringLiteral("autostart-fallbacks")), "/usr/bin/orvane");
    FakeHotkey hotkey;
    SettingsView pane(defaults, hotkey.backend(), login);
    QCOMPARE(switchOn(pane, "showFaviconsInTabList"), favicons);
    QCOMPARE(pickerIndex(pane, "faviconIconSizeMode"), 1); // Large (32x32)
    QCOMPARE(pickerIndex(pane, "panelAppearanceMode"), 0); // System
    QVERIFY(switchOn(pane, "showIconInDock"));
    QVERIFY(!switchOn(pane, "showPopupPreview"));
    QVERIFY(!switchOn(pane, "clearSearchOnPanelShow"));
    QVERIFY(!switchOn(pane, "launchAtLogin"));
    QVERIFY(!defaults.contains("faviconIconSizeMode")); // showing a fallback writes nothing
}

void TestSettingsView::controlsWriteAndFollowTheirKeys() {
    UserDefaults defaults(dir_.filePath(QStringLiteral("write.ini")));
    defaults.registerDefaults(registered);
    LoginItem login(dir_.filePath(QStringLiteral("autostart-write")), "/usr/bin/orvane");
    FakeHotkey hotkey;
    SettingsView pane(defaults, hotkey.backend(), login);
    pane.show();

    QSignalSpy changed(&defaults, &UserDefaults::didChange);
    QTest::mouseClick(pane.findChild<ToggleSwitch*>("showPopupPreview"), Qt::LeftButton);
    QCOMPARE(defaults.value("showPopupPreview"), QVariant(true));
    QTest::mouseClick(pane.findChild<ToggleSwitch*>("showIconInDock"), Qt::LeftButton);
    QCOMPARE(defaults.value("showIconInDock"), QVariant(false));
    auto* size = pane.findChild<SegmentedPicker*>("faviconIconSizeMode");
    QPushButton* small = nullptr;
    for (QPushButton* button : size->findChildren<QPushButton*>())
        small = button->text() == QLatin1String("Small (16x16)") ? button : small;
    QVERIFY(small);
    QTest::mouseClick(small, Qt::LeftButton);
    QCOMPARE(defaults.value("faviconIconSizeMode"), QVariant(0));
    QCOMPARE(changed.count(), 3); // each change written at once, no apply step

    // the tray menu toggles the preview: the pane follows
    defaults.setBool("showPopupPreview", false);
    QVERIFY(!switchOn(pane, "showPopupPreview"));
    defaults.setInt("panelAppearanceMode", 3);
    QCOMPARE(pickerIndex(pane, "panelAppearanceMode"), 3);
}

void TestSettingsView::launchAtLoginWritesAndRemovesTheEntry() {
    UserDefaults defaults(dir_.filePath(QStringLiteral("login.ini")));
    LoginItem login(dir_.filePath(QStringLiteral("autostart-login")), "/usr/bin/orvane");
    FakeHotkey hotkey;
    SettingsView pane(defaults, hotkey.backend(), login);
    pane.show();
    auto* toggle = pane.findChild<ToggleSwitch*>("launchAtLogin");
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(login.isEnabled());
    QVERIFY(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!login.isEnabled());
    QVERIFY(!QFile::exists(login.entryPath()));

    // a place that cannot hold the entry: the switch stays off and says why
    QFile blocker(dir_.filePath(QStringLiteral("not-a-directory")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LoginItem blocked(blocker.fileName(), "/usr/bin/orvane");
    SettingsView failing(defaults, hotkey.backend(), blocked);
    failing.show();
    auto* failingToggle = failing.findChild<ToggleSwitch*>("launchAtLogin");
    QTest::mouseClick(failingToggle, Qt::LeftButton);
    QVERIFY(!failingToggle->isChecked());
    auto* error = failing.findChild<QLabel*>("launchAtLoginError");
    QVERIFY(error->isVisible());
    QVERIFY(error->text().contains(blocker.fileName()));
}

void TestSettingsView::recorderKeepsTheOldShortcutWhenTheNewOneIsRefused() {
    FakeHotkey hotkey;
    ShortcutRecorder recorder(QStringLiteral("Show Orvane"), hotkey.backend());
    recorder.show();
    QSignalSpy changed(&recorder, &ShortcutRecorder::shortcutChanged);
    auto* button = recorder.findChild<QPushButton*>("shortcutButton");
    QCOMPARE(recorder.shortcutText(), QKeySequence("Alt+Tab").toString(QKeySequence::NativeText));

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(recorder.isRecording());
    QTest::keyClick(button, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(!recorder.isRecording());
    QCOMPARE(hotkey.current, QKeySequence("Alt+Tab"));
    QCOMPARE(button->text(), QKeySequence("Alt+Tab").toString(QKeySequence::NativeText));
    QVERIFY2(recorder.errorText().contains("another program already uses it."),
             qPrintable(recorder.errorText()));
    QVERIFY(recorder.errorText().contains(
        QKeySequence("Ctrl+Space").toString(QKeySequence::NativeText)));
    QCOMPARE(changed.count(), 0);

    // a plain letter would swallow typing: refused before the facility is asked
    recorder.startRecording();
    QTest::keyClick(button, Qt::Key_K);
    QVERIFY(recorder.isRecording());
    QVERIFY(!recorder.errorText().isEmpty());
    // Tab with a modifier reaches the recorder (focus handling would take it otherwise)
    QTest::keyClick(button, Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(hotkey.current, QKeySequence("Ctrl+Alt+Tab"));
    QVERIFY(recorder.errorText().isEmpty());
    QCOMPARE(changed.count(), 1);

    recorder.startRecording();
    QTest::keyClick(button, Qt::Key_Escape);
    QVERIFY(!recorder.isRecording());
    QCOMPARE(hotkey.current, QKeySequence("Ctrl+Alt+Tab"));
}

void TestSettingsView::recorderMarksAnUnavailableShortcut() {
    FakeHotkey hotkey;
    hotkey.problem = QStringLiteral("Alt+Tab is unavailable: another program uses it.");
    ShortcutRecorder recorder(QStringLiteral("Show Orvane"), hotkey.backend());
    recorder.show();
    auto* button = recorder.findChild<QPushButton*>("shortcutButton");
    // the shortcut is still shown (it is the user's), marked, with the reason underneath
    QCOMPARE(button->text(), QKeySequence("Alt+Tab").toString(QKeySequence::NativeText) +
                                 QStringLiteral(" (unavailable)"));
    QVERIFY(recorder.isMarkedUnavailable());
    QCOMPARE(recorder.problemText(), *hotkey.problem);
    QVERIFY(recorder.findChild<QLabel*>("shortcutProblem")->isVisible());

    // recording the same key again asks the facility again (its holder may have let go)
    hotkey.taken << QKeySequence("Alt+Tab");
    recorder.startRecording();
    QTest::keyClick(button, Qt::Key_Tab, Qt::AltModifier);
    QVERIFY(recorder.errorText().contains("another program already uses it."));
    QVERIFY(recorder.isMarkedUnavailable());

    // a working one recorded: the mark goes
    recorder.startRecording();
    QTest::keyClick(button, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(!recorder.isMarkedUnavailable());
    QVERIFY(recorder.problemText().isEmpty());
    QCOMPARE(button->text(), QKeySequence("Ctrl+Alt+Space").toString(QKeySequence::NativeText));

    // the facility reports a loss by itself: the recorder follows without being touched
    hotkey.problem = QStringLiteral("Ctrl+Alt+Space is unavailable: another program uses it.");
    hotkey.changed();
    QVERIFY(recorder.isMarkedUnavailable());
    QCOMPARE(recorder.problemText(), *hotkey.problem);
}

void TestSettingsView::recorderOverTheHotkeyFacility() {
    // the recorder the settings and onboarding use, over the real facility with a stand-in for
    // the X server: the default shows from the start; a refused key leaves it in place
    class Grabber final : public GlobalHotkey::Grabber {
    public:
        bool grab(const QString&, QKeyCombination shortcut) override {
            return !heldElsewhere.contains(shortcut);
        }
        void release(const QString&) override {}
        QList<QKeyCombination> heldElsewhere;
    };
    auto owned = std::make_unique<Grabber>();
    Grabber* grabber = owned.get();
    const QKeyCombination ctrlAltSpace = HotkeyRecorderBackend::defaultShortcut;
    grabber->heldElsewhere << QKeyCombination(Qt::AltModifier, Qt::Key_Tab) << ctrlAltSpace;
    GlobalHotkey hotkeys(dir_.filePath(QStringLiteral("hotkeys-recorder.ini")), std::move(owned));
    hotkeys.registerHotkey(QLatin1String(HotkeyRecorderBackend::hotkeyName), ctrlAltSpace);
    ShortcutRecorder recorder(QStringLiteral("Show Orvane"),
                              HotkeyRecorderBackend::forHotkey(hotkeys));
    QCOMPARE(recorder.shortcutText(),
             QKeySequence(ctrlAltSpace).toString(QKeySequence::NativeText));
    QVERIFY(recorder.isMarkedUnavailable());
    QVERIFY2(recorder.problemText().contains("is unavailable: another program"),
             qPrintable(recorder.problemText()));

    recorder.offer(QKeySequence("Alt+Tab"));
    QVERIFY(recorder.errorText().contains("another program already uses it."));
    QCOMPARE(hotkeys.shortcut(QLatin1String(HotkeyRecorderBackend::hotkeyName)),
             std::optional(ctrlAltSpace));

    recorder.offer(QKeySequence("Ctrl+Alt+K"));
    QVERIFY(recorder.errorText().isEmpty());
    QVERIFY(!recorder.isMarkedUnavailable());

    // without X11 (a Wayland session) every shortcut is unavailable, and the way out is named
    GlobalHotkey none(dir_.filePath(QStringLiteral("hotkeys-none.ini")), nullptr);
    none.registerHotkey(QLatin1String(HotkeyRecorderBackend::hotkeyName), ctrlAltSpace);
    ShortcutRecorder waylandRecorder(QStringLiteral("Show Orvane"),
                                     HotkeyRecorderBackend::forHotkey(none));
    QVERIFY(waylandRecorder.isMarkedUnavailable());
    QVERIFY(waylandRecorder.problemText().contains("orvane --show-panel"));
}

void TestSettingsView::faviconFooterSaysWhereIconsComeFrom() {
    UserDefaults defaults(dir_.filePath(QStringLiteral("footer.ini")));
    defaults.registerDefaults(registered);
    LoginItem login(dir_.filePath(QStringLiteral("autostart-footer")), "/usr/bin/orvane");
    FakeHotkey hotkey;
    SettingsView pane(defaults, hotkey.backend(), login);
    pane.show();
    auto* note = pane.findChild<QLabel*>("faviconSourceNote");
    auto* link = pane.findChild<QLabel*>("faviconServiceLink");
    QVERIFY(note && link);
    // no service address by default: no third party is asked, and the footer says so
    QCOMPARE(note->text(), QStringLiteral("Favicons are loaded from each site's own icon files."));
    QVERIFY(!link->isVisible());

    defaults.setValue(QStringLiteral("faviconServiceAddress"), QStringLiteral("icons.example.org"));
    QCOMPARE(note->text(), QStringLiteral("Favicons are fetched from a third-party service."));
    QVERIFY(link->isVisible());
    QVERIFY(link->text().contains(QLatin1String("Vemetric Favicon API")));

    defaults.setValue(QStringLiteral("faviconServiceAddress"), QStringLiteral("  "));
    QVERIFY(!link->isVisible());
}

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
