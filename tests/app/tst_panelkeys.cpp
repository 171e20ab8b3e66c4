// The panel's key table on its own: a pure function, no display, no widgets.
#include "Orvane/app/PanelKeys.h"

#include <QtTest>

Q_DECLARE_METATYPE(PanelKeyAction)

class TestPanelKeys : public QObject {
    Q_OBJECT
private slots:
    void table_data();
    void table();
};

void TestPanelKeys::table_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<bool>("inPanel");
    QTest::addColumn<QString>("hotkey"); // empty: none
    QTest::addColumn<PanelKeyAction>("action");

    using A = PanelKeyAction;
    const auto none = Qt::KeyboardModifiers(Qt::NoModifier);
    const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
    const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
    const auto alt = Qt::KeyboardModifiers(Qt::AltModifier);
    const auto ctrlAlt = Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
    const auto keypad = Qt::KeyboardModifiers(Qt::KeypadModifier);
    const QString defaultHotkey = QStringLiteral("Ctrl+Alt+Space");
    // clang-format off
    QTest::newRow("Down") << int(Qt::Key_Down) << none << false << true << defaultHotkey << A::selectNext;
    QTest::newRow("Up") << int(Qt::Key_Up) << none << false << true << defaultHotkey << A::selectPrevious;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << none << false << true << defaultHotkey << A::selectNext;
    QTest::newRow("Shift+Tab moves back") << int(Qt::Key_Backtab) << shift << false << true << defaultHotkey << A::selectPrevious;
    QTest::newRow("Return") << int(Qt::Key_Return) << none << false << true << defaultHotkey << A::activateSelection;
    QTest::newRow("keypad Enter as Return") << int(Qt::Key_Enter) << keypad << false << true << defaultHotkey << A::activateSelection;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << none << false << true << defaultHotkey << A::hidePanel;
    QTest::newRow("Ctrl+Q quits") << int(Qt::Key_Q) << ctrl << false << true << defaultHotkey << A::quit;
    QTest::newRow("Ctrl+Q repeated does not quit twice") << int(Qt::Key_Q) << ctrl << true << true << defaultHotkey << A::passOn;
    QTest::newRow("Q types") << int(Qt::Key_Q) << none << false << true << defaultHotkey << A::passOn;
    QTest::newRow("Ctrl+Shift+Q is not quit") << int(Qt::Key_Q) << (ctrl | shift) << false << true << defaultHotkey << A::passOn;
    QTest::newRow("letters type") << int(Qt::Key_R) << none << false << true << defaultHotkey << A::passOn;
    QTest::newRow("Ctrl+W closes") << int(Qt::Key_W) << ctrl << false << true << defaultHotkey << A::closeSelectedTab;
    QTest::newRow("Ctrl+W with NumLock's keypad flag") << int(Qt::Key_W) << (ctrl | keypad) << false << true << defaultHotkey << A::closeSelectedTab;
    QTest::newRow("Ctrl+W repeated") << int(Qt::Key_W) << ctrl << true << true << defaultHotkey << A::passOn;
    QTest::newRow("hotkey modifiers + W close") << int(Qt::Key_W) << ctrlAlt << false << true << defaultHotkey << A::closeSelectedTab;
    QTest::newRow("Alt+W with the default hotkey") << int(Qt::Key_W) << alt << false << true << defaultHotkey << A::passOn;
    QTest::newRow("Alt+W with an Alt+Tab hotkey") << int(Qt::Key_W) << alt << false << true << "Alt+Tab" << A::closeSelectedTab;
    QTest::newRow("Shift+W with a Shift-only hotkey") << int(Qt::Key_W) << shift << false << true << "Shift+F2" << A::passOn;
    QTest::newRow("Alt+W without a hotkey") << int(Qt::Key_W) << alt << false << true << "" << A::passOn;
    // a menu or dialog in front of the panel keeps every key
    QTest::newRow("Down in a menu") << int(Qt::Key_Down) << none << false << false << defaultHotkey << A::passOn;
    QTest::newRow("Return in a menu") << int(Qt::Key_Return) << none << false << false << defaultHotkey << A::passOn;
    QTest::newRow("Escape in a menu") << int(Qt::Key_Escape) << none << false << false << defaultHotkey << A::passOn;
    QTest::newRow("Ctrl+W in a dialog") << int(Qt::Key_W) << ctrl << false << false << defaultHotkey << A::passOn;
    QTest::newRow("Ctrl+Q in a dialog") << int(Qt::Key_Q) << ctrl << false << false << defaultHotkey << A::passOn;
    // clang-format on
}

void TestPanelKeys::table() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, repeat);
    QFETCH(bool, inPanel);
    QFETCH(QString, hotkey);
    QFETCH(PanelKeyAction, action);
    const std::optional<QKeyCombination> shortcut =
        hotkey.isEmpty() ? std::nullopt : std::optional(QKeySequence::fromString(hotkey)[0]);
    QCOMPARE(panelKeyAction({key, modifiers, repeat, inPanel}, shortcut), action);
}

QTEST_GUILESS_MAIN(TestPanelKeys)
#include "tst_panelkeys.moc"
