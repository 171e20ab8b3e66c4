#include "Orvane/services/Analytics.h"
#include "Orvane/support/Print.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestAnalytics : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void missingOptionsFileLeavesAnalyticsOff();
    void shippedOptionsWriteEventLines();
};

void TestAnalytics::initTestCase() {
    QStandardPaths::setTestModeEnabled(true); // the events file goes to a test location
    QCoreApplication::setOrganizationDomain("com.orvane");
    QCoreApplication::setApplicationName("OrvaneAnalyticsTest");
}

void TestAnalytics::missingOptionsFileLeavesAnalyticsOff() {
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QFile::remove(data.filePath("analytics-events.jsonl"));
    Analytics analytics;
    PrintCapture printed;
    QVERIFY(!analytics.configure("/nonexistent/AnalyticsOptions.json"));
    QVERIFY(!analytics.isConfigured());
    QCOMPARE(printed.lines(), QStringList{"Analytics options file could not be read: "
                                          "/nonexistent/AnalyticsOptions.json"});
    analytics.logEvent("app_launch"); // dropped, and nothing fails
    QVERIFY(!data.exists("analytics-events.jsonl"));

    // a later configuration works, and the dropped event never shows up in its file
    QVERIFY(analytics.configure());
    analytics.logEvent("tab_closed");
    QFile events(data.filePath("analytics-events.jsonl"));
    QVERIFY(events.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = events.readAll().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(lines[0]).object()["event"].toString(), "tab_closed");
    events.remove();
}

void TestAnalytics::shippedOptionsWriteEventLines() {
    const QString events = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                           "/analytics-events.jsonl";
    QFile::remove(events);
    Analytics analytics;
    QVERIFY(analytics.configure()); // the options file compiled into the application
    // a second configuration, naming another events file, keeps the first
    QTemporaryDir dir;
    const QString otherOptions = dir.filePath("AnalyticsOptions.json");
    QFile options(otherOptions);
    QVERIFY(options.open(QIODevice::WriteOnly));
    options.write(R"({"enabled": true, "eventsFile": "other-events.jsonl"})");
    options.close();
    const QString otherEvents =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/other-events.jsonl";
    QVERIFY(analytics.configure(otherOptions));
    analytics.logEvent("tab_closed", {{"source", "panel"}, {"ok", true}});
    analytics.logEvent("app_launch");

    QFile file(events);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(events));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the final line feed
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(first["event"].toString(), "tab_closed");
    QCOMPARE(first["parameters"].toObject(), QJsonObject({{"source", "panel"}, {"ok", true}}));
    QCOMPARE(
        first["crashKeys"].toObject(),
        QJsonObject({{"app_target", "direct"}, {"bundle_id", "com.orvane.OrvaneAnalyticsTest"}}));
    QCOMPARE(QJsonDocument::fromJson(lines[1]).object()["event"].toString(), "app_launch");
    QVERIFY(!QFile::exists(otherEvents));
    file.remove();
}

QTEST_GUILESS_MAIN(TestAnalytics)
#include "tst_analytics.moc"
