#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

class RemoteConfigClient;
class UserDefaults;

// The application's remote feature flags: declared with their in-app defaults and fetched once
// per launch. No feature reads them yet. The address they are fetched from is the setting
// "remoteConfigURL", empty by default: then nothing goes over the network at all.
class RemoteConfigService {
public:
    static constexpr const char* addressKey = "remoteConfigURL";

    RemoteConfigService(RemoteConfigClient& remoteConfig, UserDefaults& defaults);
    ~RemoteConfigService();

    static RemoteConfigService& shared();
    // The flags and their defaults (all false).
    static QVariantMap defaultFlags();

    // Gives the client its fetch settings (3600 s interval, 10 s timeout) and the defaults,
    // once; later calls do nothing.
    void configure();
    bool isConfigured() const { return isConfigured_; }
    // Fetches and activates in one step; nobody waits for it and failures leave the defaults.
    void fetchAndActivate();

    RemoteConfigClient& remoteConfig() { return remoteConfig_; }

private:
    RemoteConfigClient& remoteConfig_;
    UserDefaults& defaults_;
    bool isConfigured_ = false;
};
