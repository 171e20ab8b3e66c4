#include "FeedServer.h"

#include "Orvane/platform/UserDefaults.h"
#include "Orvane/services/AppUpdater.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

using Kind = UpdateCheckOutcome::Kind;
Q_DECLARE_METATYPE(UpdateCheckOutcome::Kind)

// Update checks against a release feed served on 127.0.0.1, and the dialog that reports them.
class TestAppUpdater : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void checkForUpdatesStartsOnceAndAlwaysReports();
    void scheduledChecksSpeakOnlyOfNewVersions();
    void dialogShowsTheOutcome();

private:
    QTemporaryDir dir_;
};

void TestAppUpdater::outcomes_data() {
    QTest::addColumn<bool>("feedSet");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("title");

    QTest::newRow("no feed") << false << 200 << QByteArray() << Kind::notConfigured
                             << "No update feed is configured";
    QTest::newRow("newer") << true << 200
                           << QByteArray(R"({"version":"0.10.0","url":"https://example.org/0.10"})")
                           << Kind::available << "Version 0.10.0 is available";
    QTest::newRow("same") << true << 200 << QByteArray(R"({"version":"0.1.0","url":"https://x"})")
                          << Kind::upToDate << "You're up to date";
    QTest::newRow("older") << true << 200 << QByteArray(R"({"version":"0.0.9"})") << Kind::upToDate
                           << "You're up to date";
    QTest::newRow("file link") << true << 200
                               << QByteArray(R"({"version":"9.0","url":"file:///etc/passwd"})")
                               << Kind::failed << "Update check failed";
    QTest::newRow("no version") << true << 200 << QByteArray(R"({"url":"https://x"})")
                                << Kind::failed << "Update check failed";
    QTest::newRow("not found") << true << 404 << QByteArray("{}") << Kind::failed
                               << "Update check failed";
}

void TestAppUpdater::outcomes() {
    QFETCH(bool, feedSet);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(Kind, kind);
    QFETCH(QString, title);
    FeedServer server;
    server.answer(status, body);
    UserDefaults defaults(dir_.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".ini"));
    if (feedSet)
        defaults.setValue(QLatin1String(AppUpdater::feedKey), server.url().toString());
    AppUpdater updater(defaults, QStringLiteral("0.1.0"), [](const UpdateCheckOutcome&) {});
    const UpdateCheckOutcome outcome = QCoro::waitFor(updater.check());
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.title(), title);
    QCOMPARE(server.requests(), feedSet ? 1 : 0);
    if (kind == Kind::available)
        QVERIFY(outcome.message().contains("href=\"https://example.org/0.10\""));
}

void TestAppUpdater::checkForUpdatesStartsOnceAndAlwaysReports() {
    UserDefaults defaults(dir_.filePath(QStringLiteral("start.ini")));
    QList<Kind> shown;
    AppUpdater updater(defaults, QStringLiteral("0.1.0"),
                       [&](const UpdateCheckOutcome& outcome) { shown << outcome.kind; });
    QVERIFY(updater.automaticallyChecksForUpdates());
    QVERIFY(!updater.hasStartedUpdater());
    updater.checkForUpdates();
    updater.checkForUpdates();
    QVERIFY(updater.hasStartedUpdater());
    QTRY_COMPARE(shown, (QList<Kind>{Kind::notConfigured, Kind::notConfigured}));
    updater.startIfNeeded();
    QVERIFY(updater.hasStartedUpdater());
}

void TestAppUpdater::scheduledChecksSpeakOnlyOfNewVersions() {
    FeedServer server;
    UserDefaults defaults(dir_.filePath(QStringLiteral("schedule.ini")));
    defaults.setValue(QLatin1String(AppUpdater::feedKey), server.url().toString());
    for (const auto& [feed, expected] :
         {std::pair{QByteArray(R"({"version":"0.1.0"})"), QList<Kind>{}},
          std::pair{QByteArray(R"({"version":"0.2.0","url":"https://example.org/"})"),
                    QList<Kind>{Kind::available}}}) {
        server.answer(200, feed);
        QList<Kind> shown;
        AppUpdater updater(defaults, QStringLiteral("0.1.0"),
                           [&](const UpdateCheckOutcome& outcome) { shown << outcome.kind; });
        QSignalSpy finished(&updater, &AppUpdater::checkFinished);
        updater.startIfNeeded(); // the first automatic check
        QVERIFY(finished.wait());
        QCOMPARE(shown, expected);
    }
}

void TestAppUpdater::dialogShowsTheOutcome() {
    UpdateCheckOutcome outcome;
    outcome.kind = Kind::available;
    outcome.version = QStringLiteral("0.2.0");
    outcome.link = QUrl(QStringLiteral("https://example.org/orvane/0.2.0"));
    AppUpdater::showDialog(outcome);
    QMessageBox* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("updateCheckDialog") && widget->isVisible())
            dialog = qobject_cast<QMessageBox*>(widget);
    }
    QVERIFY(dialog);
    QCOMPARE(dialog->text(), QStringLiteral("Version 0.2.0 is available"));
    QVERIFY(dialog->informativeText().contains(
        QStringLiteral("href=\"https://example.org/orvane/0.2.0\"")));
    dialog->grab().save(QStringLiteral("screenshot-update-available.png"));
    dialog->close();
}

QTEST_MAIN(TestAppUpdater)
#include "tst_appupdater.moc"
