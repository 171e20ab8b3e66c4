#include "Orvane/platform/LoginItem.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Launch at login: the XDG autostart entry, its quoting, and what the desktop's validator says.
class TestLoginItem : public QObject {
    Q_OBJECT
private slots:
    void entryIsCreatedValidAndRemoved_data();
    void entryIsCreatedValidAndRemoved();
    void entrySwitchedOffByTheDesktopIsOff();
    void unwritableDirectoryIsReportedAndLeavesItOff();

private:
    static QString validate(const QString& path);
};

QString TestLoginItem::validate(const QString& path) {
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        return QStringLiteral("desktop-file-validate is not installed (desktop-file-utils)");
    QProcess process;
    process.start(validator, {path});
    if (!process.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not finish");
    const QString output =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    if (process.exitCode() != 0 || !output.trimmed().isEmpty())
        return output.isEmpty() ? QStringLiteral("exit code %1").arg(process.exitCode()) : output;
    return {};
}

void TestLoginItem::entryIsCreatedValidAndRemoved_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/orvane"
                           << "/usr/bin/orvane";
    QTest::newRow("blank") << "/opt/My Apps/orvane"
                           << R"("/opt/My Apps/orvane")";
    QTest::newRow("percent") << "/opt/100%/orvane"
                             << "/opt/100%%/orvane";
    QTest::newRow("quote and dollar") << R"(/home/a "b"/$x/orvane)"
                                      << R"("/home/a \\"b\\"/\\$x/orvane")";
    QTest::newRow("backslash") << R"(/opt/a\b/orvane)"
                               << R"("/opt/a\\\\b/orvane")";
}

void TestLoginItem::entryIsCreatedValidAndRemoved() {
    QFETCH(QString, executable);
    QFETCH(QString, exec);
    QTemporaryDir config;
    const QString autostart = config.path() + QStringLiteral("/autostart");
    LoginItem item(autostart, executable);
    QVERIFY(!item.isEnabled());

    QCOMPARE(item.setEnabled(true), std::nullopt);
    QVERIFY(item.isEnabled());
    QCOMPARE(item.entryPath(), autostart + QStringLiteral("/orvane.desktop"));
    QFile entry(item.entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    QVERIFY2(text.contains("\nExec=" + exec.toUtf8() + "\n"), text.constData());
    QCOMPARE(validate(item.entryPath()), QString());
    // written in place of a temporary file: nothing else is left in the directory
    QCOMPARE(QDir(autostart).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("orvane.desktop")});

    QCOMPARE(item.setEnabled(true), std::nullopt); // again: still one valid entry
    QCOMPARE(validate(item.entryPath()), QString());

    QCOMPARE(item.setEnabled(false), std::nullopt);
    QVERIFY(!item.isEnabled());
    QVERIFY(!QFile::exists(item.entryPath()));
    QCOMPARE(item.setEnabled(false), std::nullopt); // nothing to remove is no failure
}

void TestLoginItem::entrySwitchedOffByTheDesktopIsOff() {
    QTemporaryDir config;
    LoginItem item(config.path(), QStringLiteral("/usr/bin/orvane"));
    QVERIFY(!item.setEnabled(true));
    QFile entry(item.entryPath());
    QVERIFY(entry.open(QIODevice::Append));
    entry.write("Hidden=true\n");
    entry.close();
    QVERIFY(!item.isEnabled());
}

void TestLoginItem::unwritableDirectoryIsReportedAndLeavesItOff() {
    QTemporaryDir config;
    // a file where the directory should be
    QFile blocker(config.path() + QStringLiteral("/autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LoginItem item(blocker.fileName(), QStringLiteral("/usr/bin/orvane"));
    const std::optional<QString> failure = item.setEnabled(true);
    QVERIFY(failure);
    QVERIFY2(failure->contains(blocker.fileName()), qPrintable(*failure));
    QVERIFY(!item.isEnabled());
}

QTEST_GUILESS_MAIN(TestLoginItem)
#include "tst_loginitem.moc"
