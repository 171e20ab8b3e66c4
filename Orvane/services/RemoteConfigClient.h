#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class Clock;
class QNetworkAccessManager;

// Our stand-in for a remote-configuration client: in-app defaults, fetch settings, and one
// fetch-and-activate of Boolean values from a JSON object at an address of the user's choosing
// ({"feature_show_whats_new": true, ...}; unknown keys and non-Boolean values are ignored).
// Activated values and the time of the last fetch are kept in a cache file, so the minimum
// fetch interval holds across launches. Without an address nothing is fetched.
class RemoteConfigClient final : public QObject {
    Q_OBJECT
public:
    struct Settings {
        std::chrono::seconds minimumFetchInterval{3600};
        std::chrono::seconds fetchTimeout{10};
    };
    enum class FetchStatus { activated, throttled, noAddress, failed };

    // `cacheFile` empty: nothing is remembered between launches.
    RemoteConfigClient(std::shared_ptr<Clock> clock, QString cacheFile, QObject* parent = nullptr);
    ~RemoteConfigClient() override;

    void setConfigSettings(const Settings& settings) { settings_ = settings; }
    Settings configSettings() const { return settings_; }
    void setDefaults(const QVariantMap& defaults) { defaults_ = defaults; }
    QVariantMap defaults() const { return defaults_; }

    // Fetches from `address` unless the last fetch is younger than the minimum interval, then
    // activates what came. A failure leaves the values in force.
    QCoro::Task<FetchStatus> fetchAndActivate(QUrl address);

    // The activated value, else the default, else false.
    bool boolValue(const QString& key) const;

private:
    void loadCache();
    void saveCache() const;

    std::shared_ptr<Clock> clock_;
    QString cacheFile_;
    Settings settings_;
    QVariantMap defaults_;
    QVariantMap activated_;
    double lastFetch_ = 0; // 0: never
    QNetworkAccessManager* network_;
    bool closing_ = false;
};
