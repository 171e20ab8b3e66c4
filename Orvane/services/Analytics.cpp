/*
 * Forwards events to an optional client that configure() creates from a JSON options file. Being
 * configured and having a client are separate states: options that disable analytics still count
 * as configured, and logEvent() then drops events. One mutex guards both fields.
 */
#include "Orvane/services/Analytics.h"

#include "Orvane/services/LocalAnalyticsClient.h"
#include "Orvane/support/Print.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

// A non-null client makes configure() return true without reading any file; a null one leaves the
// object unconfigured.
Analytics::Analytics(std::shared_ptr<AnalyticsClient> client)
    : client_(std::move(client))
    , configured_(client_ != nullptr) {}

Analytics& Analytics::shared() {
    static Analytics analytics;
    return analytics;
}

QString Analytics::bundleIdentifier() {
    const QString domain = QCoreApplication::organizationDomain();
    const QString name = QCoreApplication::applicationName();
    if (domain.isEmpty() || name.isEmpty())
        return QStringLiteral("unknown");
    // The domain is used in its given order: "example.org" and "App" give "example.org.App".
    return domain + u'.' + name;
}

bool Analytics::configure(const QString& optionsFile) {
    // Held through reading and setup, so two simultaneous calls cannot both create a client.
    std::lock_guard guard(mutex_);
    if (configured_)
        return true;
    QFile file(optionsFile);
    QJsonParseError parseError;
    const QJsonDocument options = file.open(QIODevice::ReadOnly)
                                      ? QJsonDocument::fromJson(file.readAll(), &parseError)
                                      : QJsonDocument();
    // A file that cannot be opened, invalid JSON and a top-level array all end here. configured_
    // stays false, so a later call can try again.
    if (!options.isObject()) {
        printLine(QStringLiteral("Analytics options file could not be read: %1").arg(optionsFile));
        return false;
    }
    const QJsonObject values = options.object();
    if (values.value(QStringLiteral("enabled")).toBool(false)) {
        const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString eventsFile = values.value(QStringLiteral("eventsFile"))
                                       .toString(QStringLiteral("analytics-events.jsonl"));
        client_ = std::make_shared<LocalAnalyticsClient>(dataDir + u'/' + eventsFile);
        client_->setCrashKey(QStringLiteral("app_target"), QStringLiteral("direct"));
        client_->setCrashKey(QStringLiteral("bundle_id"), bundleIdentifier());
    }
    configured_ = true;
    return true;
}

bool Analytics::isConfigured() const {
    std::lock_guard guard(mutex_);
    return configured_;
}

void Analytics::logEvent(const QString& name, const QVariantMap& parameters) {
    std::shared_ptr<AnalyticsClient> client;
    {
        // The client is called outside the lock; the copied pointer keeps it alive meanwhile.
        std::lock_guard guard(mutex_);
        client = client_;
    }
    if (client)
        client->logEvent(name, parameters);
}
