#include "Orvane/app/FloatingPanel.h"
#include "Orvane/platform/UserDefaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QPoint centredOrigin(QSize size) {
    QRect frame(QPoint(), size);
    frame.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    return frame.topLeft();
}
} // namespace

class TestFloatingPanel : public QObject {
    Q_OBJECT
private slots:
    void showRestoresTheSavedFrame_data();
    void showRestoresTheSavedFrame();
    void closeSavesHideDoesNot();
    void aMoveIsSavedOnceAfterTheLastOne();
    void losingFocusClosesAndSaves();
    void isAWindowOfItsOwnKind();
};

void TestFloatingPanel::showRestoresTheSavedFrame_data() {
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<QRect>("expected");  // empty: centred at the content size
    QTest::newRow("absent") << QVariant() << QRect();
    QTest::newRow("saved") << QVariant(QByteArray("40,30,700,500")) << QRect(40, 30, 700, 500);
    QTest::newRow("three numbers") << QVariant(QByteArray("40,30,700")) << QRect();
    QTest::newRow("not numbers") << QVariant(QByteArray("x,y,w,h")) << QRect();
    QTest::newRow("no size") << QVariant(QByteArray("40,30,0,500")) << QRect();
    QTest::newRow("another type") << QVariant(42) << QRect();
}

void TestFloatingPanel::showRestoresTheSavedFrame() {
    QFETCH(QVariant, stored);
    QFETCH(QRect, expected);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    if (stored.isValid())
        defaults.setValue(FloatingPanel::frameKey, stored);
    FloatingPanel panel(QSize(800, 600), defaults, {});
    panel.makeKeyAndOrderFront();
    QVERIFY(panel.isVisible());
    if (expected.isEmpty())
        QCOMPARE(panel.geometry(), QRect(centredOrigin(QSize(800, 600)), QSize(800, 600)));
    else
        QCOMPARE(panel.geometry(), expected);
    // an unreadable value is left for the next save to overwrite
    QCOMPARE(defaults.value(FloatingPanel::frameKey), stored);
}

void TestFloatingPanel::closeSavesHideDoesNot() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    FloatingPanel panel(QSize(800, 600), defaults, {});
    panel.makeKeyAndOrderFront();
    panel.orderOut();
    QVERIFY(!panel.isVisible());
    QVERIFY(!defaults.contains(FloatingPanel::frameKey));

    panel.makeKeyAndOrderFront();
    panel.setGeometry(10, 20, 640, 480);
    panel.close();
    QVERIFY(!panel.isVisible());
    QCOMPARE(defaults.dataValue(FloatingPanel::frameKey), QByteArray("10,20,640,480"));
    // the saved frame comes back on the next show
    panel.makeKeyAndOrderFront();
    QCOMPARE(panel.geometry(), QRect(10, 20, 640, 480));
}

void TestFloatingPanel::aMoveIsSavedOnceAfterTheLastOne() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    FloatingPanel panel(QSize(800, 600), defaults, {true, true, /*moveSaveDelay*/ 0.2});
    panel.makeKeyAndOrderFront();
    QSignalSpy writes(&defaults, &UserDefaults::didChange);
    for (int step = 1; step <= 5; ++step) // a drag: many moves in a row
        panel.move(panel.pos() + QPoint(step, step));
    QCOMPARE(writes.size(), 0);
    const QByteArray expected = FloatingPanel::encodeFrame(panel.geometry());
    QTRY_COMPARE(defaults.dataValue(FloatingPanel::frameKey), expected);
    QVERIFY(!writes.wait(400)); // the delay twice over: still one save
    QCOMPARE(writes.size(), 1);
}

void TestFloatingPanel::losingFocusClosesAndSaves() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    FloatingPanel panel(QSize(800, 600), defaults, {});
    panel.makeKeyAndOrderFront();
    QTRY_VERIFY(panel.isActiveWindow());
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(!panel.isVisible());
    QCOMPARE(defaults.dataValue(FloatingPanel::frameKey),
             FloatingPanel::encodeFrame(panel.geometry()));

    // without closeOnLostFocus the panel stays
    FloatingPanel staying(QSize(400, 300), defaults, {false, true});
    staying.makeKeyAndOrderFront();
    QTRY_VERIFY(staying.isActiveWindow());
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QVERIFY(staying.isVisible());
}

void TestFloatingPanel::isAWindowOfItsOwnKind() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    FloatingPanel panel(QSize(800, 600), defaults, {});
    const Qt::WindowFlags flags = panel.windowFlags();
    QCOMPARE(panel.windowType(), Qt::Tool); // tool windows have no task-bar entry
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(panel.testAttribute(Qt::WA_TranslucentBackground));
    auto* content = new QWidget;
    panel.setContentView(content);
    panel.makeKeyAndOrderFront();
    // the content is rounded: its corner pixel is outside, its centre inside
    QVERIFY(!content->mask().isEmpty());
    QVERIFY(!content->mask().contains(QPoint(0, 0)));
    QVERIFY(content->mask().contains(content->rect().center()));
}

QTEST_MAIN(TestFloatingPanel)
#include "tst_floatingpanel.moc"
