#pragma once

#include "Orvane/services/AnalyticsClient.h"

#include <QList>
#include <QVariantMap>

// Records every event the code under test logs.
class RecordingAnalytics final : public AnalyticsClient {
public:
    void logEvent(const QString& name, const QVariantMap& parameters) override {
        events.append({name, parameters});
    }
    void setCrashKey(const QString&, const QString&) override {}
    QList<std::pair<QString, QVariantMap>> events;
};
