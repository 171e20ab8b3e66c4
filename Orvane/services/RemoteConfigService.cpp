#include "Orvane/services/RemoteConfigService.h"

#include "Orvane/platform/UserDefaults.h"
#include "Orvane/services/RemoteConfigClient.h"
#include "Orvane/support/Clock.h"

#include <QStandardPaths>
#include <QUrl>

RemoteConfigService::RemoteConfigService(RemoteConfigClient& remoteConfig, UserDefaults& defaults)
    : remoteConfig_(remoteConfig)
    , defaults_(defaults) {}

RemoteConfigService::~RemoteConfigService() = default;

RemoteConfigService& RemoteConfigService::shared() {
    // the last fetch's time is kept in the cache across runs: a wall-clock time
    static auto* client = new RemoteConfigClient(
        Clock::wall(), QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                           QStringLiteral("/remote-config.json"));
    static RemoteConfigService service(*client, UserDefaults::shared());
    return service;
}

QVariantMap RemoteConfigService::defaultFlags() {
    return {{QStringLiteral("feature_show_whats_new"), false},
            {QStringLiteral("feature_new_search_ranking"), false},
            {QStringLiteral("ui_status_menu_compact_mode"), false}};
}

void RemoteConfigService::configure() {
    if (isConfigured_)
        return;
    remoteConfig_.setConfigSettings({std::chrono::seconds(3600), std::chrono::seconds(10)});
    remoteConfig_.setDefaults(defaultFlags());
    isConfigured_ = true;
}

void RemoteConfigService::fetchAndActivate() {
    // fire and forget: the task runs on by itself and its outcome is not read
    remoteConfig_.fetchAndActivate(QUrl(defaults_.stringValue(QLatin1String(addressKey))));
}
