#include "Orvane/services/RemoteConfigClient.h"

#include "Orvane/services/FeedRequest.h"
#include "Orvane/support/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <qcoro/qcoronetworkreply.h>

RemoteConfigClient::RemoteConfigClient(std::shared_ptr<Clock> clock, QString cacheFile,
                                       QObject* parent)
    : QObject(parent)
    , clock_(std::move(clock))
    , cacheFile_(std::move(cacheFile))
    , network_(new QNetworkAccessManager(this)) {
    loadCache();
}

RemoteConfigClient::~RemoteConfigClient() {
    // a fetch still in flight ends here without touching the dying client
    closing_ = true;
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>())
        reply->abort();
}

QCoro::Task<RemoteConfigClient::FetchStatus> RemoteConfigClient::fetchAndActivate(QUrl address) {
    if (address.isEmpty())
        co_return FetchStatus::noAddress;
    if (!FeedRequest::isWebAddress(address))
        co_return FetchStatus::failed;
    const double now = clock_->now();
    if (lastFetch_ > 0 && now - lastFetch_ < double(settings_.minimumFetchInterval.count()))
        co_return FetchStatus::throttled;

    QNetworkReply* reply = network_->get(FeedRequest::make(address, settings_.fetchTimeout));
    co_await reply;
    reply->deleteLater();
    if (closing_)
        co_return FetchStatus::failed;
    lastFetch_ = now; // a failed fetch counts too: the interval also spares a failing server
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (reply->error() != QNetworkReply::NoError || status != 200 || !document.isObject()) {
        saveCache();
        co_return FetchStatus::failed;
    }
    QVariantMap activated;
    const QJsonObject values = document.object();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (defaults_.contains(it.key()) && it.value().isBool())
            activated.insert(it.key(), it.value().toBool());
    }
    activated_ = activated;
    saveCache();
    co_return FetchStatus::activated;
}

bool RemoteConfigClient::boolValue(const QString& key) const {
    if (activated_.contains(key))
        return activated_.value(key).toBool();
    return defaults_.value(key).toBool();
}

void RemoteConfigClient::loadCache() {
    if (cacheFile_.isEmpty())
        return;
    QFile file(cacheFile_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject cache = QJsonDocument::fromJson(file.readAll()).object();
    lastFetch_ = cache.value(QStringLiteral("fetchedAt")).toDouble();
    const QJsonObject values = cache.value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().isBool())
            activated_.insert(it.key(), it.value().toBool());
    }
}

void RemoteConfigClient::saveCache() const {
    if (cacheFile_.isEmpty())
        return;
    QDir().mkpath(QFileInfo(cacheFile_).absolutePath());
    QSaveFile file(cacheFile_);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QJsonObject cache;
    cache.insert(QStringLiteral("fetchedAt"), lastFetch_);
    cache.insert(QStringLiteral("values"), QJsonObject::fromVariantMap(activated_));
    file.write(QJsonDocument(cache).toJson(QJsonDocument::Compact));
    file.commit();
}
