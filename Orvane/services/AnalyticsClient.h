#pragma once

#include <QString>
#include <QVariantMap>

// The analytics and crash-reporting client behind `Analytics`: events with text or Boolean
// parameters, and custom keys attached to crash reports. Fire and forget.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual void logEvent(const QString& name, const QVariantMap& parameters) = 0;
    virtual void setCrashKey(const QString& key, const QString& value) = 0;
};
