#include "Orvane/services/Analytics.h"
#include "Orvane/support/Print.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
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
    Analytics analytics;
    PrintCapture printed;
    QVERIFY(!analytics.configure("/nonexistent/AnalyticsOptions.json"));
    QVERIFY(!analytics.isConfigured());
    QCOMPARE(printed.lines(), QStringList{"Analytics options file could not be read: "
                                          "/nonexistent/AnalyticsOptions.json"});
    analytics.logEvent("app_launch"); // dropped, and nothing fails
}

void TestAnalytics::shippedOptionsWriteEventLines() {
    const QString events = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                           "/analytics-events.jsonl";
    QFile::remove(events);
    Analytics analytics;
    QVERIFY(analytics.configure()); // the options file compiled into the application
    QVERIFY(analytics.configure()); // a second configuration keeps the first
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
    file.remove();
}

QTEST_GUILESS_MAIN(TestAnalytics)
#include "tst_analytics.moc"
