#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

class AnalyticsClient;

// What the application asks of analytics: configure once from the options file, then log
// events. Events logged before a successful configuration are dropped; nothing here ever fails
// a feature.
class Analytics {
public:
    // The options file shipped with the application.
    static constexpr const char* defaultOptionsFile = ":/analytics/AnalyticsOptions.json";

    // Not configured: events are dropped until configure() succeeds.
    Analytics() = default;
    // Already configured with this client (tests record events through it).
    explicit Analytics(std::shared_ptr<AnalyticsClient> client);

    static Analytics& shared();

    // Reads the options (JSON: "enabled", "eventsFile" relative to the application's data
    // directory). A missing or unreadable file prints one line naming it and leaves analytics
    // off. Configuring twice keeps the first configuration.
    bool configure(const QString& optionsFile = QString::fromLatin1(defaultOptionsFile));
    bool isConfigured() const;

    void logEvent(const QString& name, const QVariantMap& parameters = {});

    // The application's identifier as crash reports name it.
    static QString bundleIdentifier();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<AnalyticsClient> client_;
    bool configured_ = false;
};
