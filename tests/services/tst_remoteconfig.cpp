#include "FeedServer.h"

#include "Orvane/platform/UserDefaults.h"
#include "Orvane/services/RemoteConfigClient.h"
#include "Orvane/services/RemoteConfigService.h"
#include "Orvane/support/ManualClock.h"

#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

using FetchStatus = RemoteConfigClient::FetchStatus;

// Remote flags: declared defaults, a fetch only with an address, the fetch interval, and what a
// feed may change.
class TestRemoteConfig : public QObject {
    Q_OBJECT
private slots:
    void configureAppliesItsSettingsOnce();
    void withoutAnAddressNothingIsFetched();
    void fetchActivatesOnlyDeclaredBooleans();
    void minimumIntervalHoldsAcrossLaunches();
    void failedFetchKeepsTheValuesInForce();

private:
    QTemporaryDir dir_;
};

namespace {
const QString whatsNew = QStringLiteral("feature_show_whats_new");
const QString ranking = QStringLiteral("feature_new_search_ranking");
const QString compact = QStringLiteral("ui_status_menu_compact_mode");
} // namespace

void TestRemoteConfig::configureAppliesItsSettingsOnce() {
    RemoteConfigClient client(std::make_shared<ManualClock>(), QString());
    UserDefaults defaults(dir_.filePath(QStringLiteral("once.ini")));
    RemoteConfigService service(client, defaults);
    QVERIFY(!service.isConfigured());
    service.configure();
    QVERIFY(service.isConfigured());
    QCOMPARE(client.configSettings().minimumFetchInterval, std::chrono::seconds(3600));
    QCOMPARE(client.configSettings().fetchTimeout, std::chrono::seconds(10));
    QCOMPARE(client.defaults(),
             (QVariantMap{{whatsNew, false}, {ranking, false}, {compact, false}}));

    // a second configure must not put the settings and defaults back
    client.setConfigSettings({std::chrono::seconds(5), std::chrono::seconds(1)});
    client.setDefaults({{whatsNew, true}});
    service.configure();
    QCOMPARE(client.configSettings().minimumFetchInterval, std::chrono::seconds(5));
    QVERIFY(client.boolValue(whatsNew));
}

void TestRemoteConfig::withoutAnAddressNothingIsFetched() {
    UserDefaults defaults(dir_.filePath(QStringLiteral("empty.ini")));
    RemoteConfigClient client(std::make_shared<ManualClock>(), QString());
    RemoteConfigService service(client, defaults);
    service.configure();
    QVERIFY(defaults.stringValue(QLatin1String(RemoteConfigService::addressKey)).isEmpty());
    QCOMPARE(QCoro::waitFor(client.fetchAndActivate(QUrl())), FetchStatus::noAddress);
    for (const QString& flag : {whatsNew, ranking, compact})
        QVERIFY(!client.boolValue(flag));
}

void TestRemoteConfig::fetchActivatesOnlyDeclaredBooleans() {
    FeedServer server;
    server.answer(200, R"({"feature_show_whats_new": true, "feature_new_search_ranking": "yes",
                           "not_declared": true})");
    RemoteConfigClient client(std::make_shared<ManualClock>(), QString());
    client.setDefaults(RemoteConfigService::defaultFlags());
    QCOMPARE(QCoro::waitFor(client.fetchAndActivate(server.url())), FetchStatus::activated);
    QCOMPARE(server.requests(), 1);
    QVERIFY(client.boolValue(whatsNew));
    QVERIFY(!client.boolValue(ranking)); // a text is not a Boolean
    QVERIFY(!client.boolValue(QStringLiteral("not_declared")));
}

void TestRemoteConfig::minimumIntervalHoldsAcrossLaunches() {
    FeedServer server;
    server.answer(200, R"({"ui_status_menu_compact_mode": true})");
    auto clock = std::make_shared<ManualClock>();
    const QString cache = dir_.filePath(QStringLiteral("cache/remote-config.json"));
    {
        RemoteConfigClient client(clock, cache);
        client.setDefaults(RemoteConfigService::defaultFlags());
        QCOMPARE(QCoro::waitFor(client.fetchAndActivate(server.url())), FetchStatus::activated);
        clock->advance(3599);
        QCOMPARE(QCoro::waitFor(client.fetchAndActivate(server.url())), FetchStatus::throttled);
    }
    // the next launch within the hour keeps the activated values and does not fetch
    RemoteConfigClient relaunched(clock, cache);
    relaunched.setDefaults(RemoteConfigService::defaultFlags());
    QVERIFY(relaunched.boolValue(compact));
    QCOMPARE(QCoro::waitFor(relaunched.fetchAndActivate(server.url())), FetchStatus::throttled);
    QCOMPARE(server.requests(), 1);
    clock->advance(1);
    server.answer(200, R"({})");
    QCOMPARE(QCoro::waitFor(relaunched.fetchAndActivate(server.url())), FetchStatus::activated);
    QCOMPARE(server.requests(), 2);
    QVERIFY(!relaunched.boolValue(compact));
}

void TestRemoteConfig::failedFetchKeepsTheValuesInForce() {
    FeedServer server;
    server.answer(200, R"({"feature_show_whats_new": true})");
    auto clock = std::make_shared<ManualClock>();
    RemoteConfigClient client(clock, QString());
    client.setDefaults(RemoteConfigService::defaultFlags());
    QCOMPARE(QCoro::waitFor(client.fetchAndActivate(server.url())), FetchStatus::activated);
    clock->advance(3600);
    server.answer(500, R"({"feature_show_whats_new": false})");
    QCOMPARE(QCoro::waitFor(client.fetchAndActivate(server.url())), FetchStatus::failed);
    QVERIFY(client.boolValue(whatsNew));
    clock->advance(3600);
    server.answer(200, "not json");
    QCOMPARE(QCoro::waitFor(client.fetchAndActivate(server.url())), FetchStatus::failed);
    QVERIFY(client.boolValue(whatsNew));
    QCOMPARE(QCoro::waitFor(client.fetchAndActivate(QUrl(QStringLiteral("file:///etc/hosts")))),
             FetchStatus::failed);
}

QTEST_GUILESS_MAIN(TestRemoteConfig)
#include "tst_remoteconfig.moc"
