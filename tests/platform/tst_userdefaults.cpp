// Settings: registered defaults in memory under the values stored in the settings file.
#include "Orvane/platform/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestUserDefaults : public QObject {
    Q_OBJECT
private slots:
    void storedValueOverRegisteredDefault();
    void writesPersistAndAnnounceThemselves();
};

void TestUserDefaults::storedValueOverRegisteredDefault() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.ini"));
    defaults.registerDefaults({{"mcpServerEnabled", false}, {"mcpServerPort", 7340}});
    QCOMPARE(defaults.intValue("mcpServerPort"), 7340);
    QVERIFY(!defaults.contains("mcpServerPort")); // registered defaults are never stored
    QVERIFY(!defaults.value("showPopupPreview").isValid());

    defaults.setInt("mcpServerPort", 7341);
    QCOMPARE(defaults.intValue("mcpServerPort"), 7341);
    defaults.remove("mcpServerPort");
    QCOMPARE(defaults.intValue("mcpServerPort"), 7340);
}

void TestUserDefaults::writesPersistAndAnnounceThemselves() {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    {
        UserDefaults defaults(path);
        QSignalSpy changes(&defaults, &UserDefaults::didChange);
        defaults.setBool("showPopupPreview", true);
        defaults.setData("FloatingPanelFrame", QByteArray("\x00\x01\xff", 3));
        defaults.setInt("panelAppearanceMode", 3);
        defaults.remove("panelAppearanceMode");
        QCOMPARE(changes.count(), 4);
    }
    UserDefaults reopened(path);
    QCOMPARE(reopened.boolValue("showPopupPreview"), true);
    QCOMPARE(reopened.dataValue("FloatingPanelFrame"), QByteArray("\x00\x01\xff", 3));
    QVERIFY(!reopened.contains("panelAppearanceMode"));
}

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
