#include "Orvane/services/LocalAnalyticsClient.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

LocalAnalyticsClient::LocalAnalyticsClient(QString eventsFilePath)
    : eventsFilePath_(std::move(eventsFilePath)) {}

void LocalAnalyticsClient::logEvent(const QString& name, const QVariantMap& parameters) {
    QJsonObject line{
        {QStringLiteral("event"), name},
        {QStringLiteral("parameters"), QJsonObject::fromVariantMap(parameters)},
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
    };
    std::lock_guard guard(mutex_);
    line.insert(QStringLiteral("crashKeys"), QJsonObject::fromVariantMap(crashKeys_));
    QDir().mkpath(QFileInfo(eventsFilePath_).absolutePath());
    QFile file(eventsFilePath_);
    // analytics never fails a feature: an unwritable file only loses the event
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

void LocalAnalyticsClient::setCrashKey(const QString& key, const QString& value) {
    std::lock_guard guard(mutex_);
    crashKeys_.insert(key, value);
}
