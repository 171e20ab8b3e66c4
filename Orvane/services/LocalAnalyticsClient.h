#pragma once

#include "Orvane/services/AnalyticsClient.h"

#include <QHash>
#include <mutex>

// The local stand-in for an analytics service: each event becomes one JSON line appended to a
// file, with the crash keys alongside. Nothing is sent over the network.
class LocalAnalyticsClient final : public AnalyticsClient {
public:
    explicit LocalAnalyticsClient(QString eventsFilePath);

    void logEvent(const QString& name, const QVariantMap& parameters) override;
    void setCrashKey(const QString& key, const QString& value) override;

private:
    std::mutex mutex_;
    QString eventsFilePath_;
    QVariantMap crashKeys_;
};
