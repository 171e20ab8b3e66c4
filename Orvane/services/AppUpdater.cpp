/*
 * Checks a feed for a newer version, on a timer or on request, and hands the outcome to a
 * presenter. checkAndPresent() awaits check(), which fetches and judges the feed, then emits
 * checkFinished and decides whether the presenter is called. Failures travel as outcomes with an
 * error text. The closing_ flag keeps checks that are cut short by destruction from reporting.
 */
#include "Orvane/services/AppUpdater.h"

#include "Orvane/platform/UserDefaults.h"
#include "Orvane/services/FeedRequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QVersionNumber>
#include <qcoro/qcoronetworkreply.h>

// An empty presenter falls back to showDialog(). Nothing is fetched until startIfNeeded() or
// checkForUpdates() is called.
AppUpdater::AppUpdater(UserDefaults& defaults, QString currentVersion, Presenter presenter,
                       std::chrono::milliseconds checkInterval, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , currentVersion_(std::move(currentVersion))
    , presenter_(presenter ? std::move(presenter) : Presenter(&AppUpdater::showDialog))
    , network_(new QNetworkAccessManager(this)) {
    schedule_.setInterval(checkInterval);
    connect(&schedule_, &QTimer::timeout, this, [this] { checkAndPresent(false); });
    // as the framework is set up: checking on its own once started
    automaticallyChecks_ = true;
}

AppUpdater::~AppUpdater() {
    // a check still waiting for the feed ends here, and must not report to a dying updater
    closing_ = true;
    // Replies are children of the network manager, so this finds each pending one. Aborting
    // finishes a reply and can wake its coroutine at once, which is why closing_ is set
    // beforehand.
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>())
        reply->abort();
}

AppUpdater& AppUpdater::shared() {
    static auto* updater = new AppUpdater(UserDefaults::shared(), QStringLiteral(ORVANE_VERSION));
    return *updater;
}

void AppUpdater::startIfNeeded() {
    if (hasStartedUpdater_)
        return;
    // Set even when automatic checks are off, so later calls return early in either case.
    hasStartedUpdater_ = true;
    if (!automaticallyChecks_)
        return;
    // The timer first fires after a full interval, hence the immediate check that follows.
    schedule_.start();
    checkAndPresent(false);
}

void AppUpdater::checkForUpdates() {
    startIfNeeded();
    checkAndPresent(true);
}

QCoro::Task<void> AppUpdater::checkAndPresent(bool userInitiated) {
    // The updater may be deleted during the wait. The pointer covers an updater that is gone, and
    // closing_ one whose destructor is still running, when the pointer is not yet null.
    QPointer<AppUpdater> self(this);
    QCoro::Task<UpdateCheckOutcome> checking = check();
    const UpdateCheckOutcome outcome = co_await checking;
    if (!self || self->closing_)
        co_return;
    emit checkFinished(outcome);
    // a scheduled check speaks up only about a new version
    if (userInitiated || outcome.kind == UpdateCheckOutcome::Kind::available)
        presenter_(outcome);
}

QCoro::Task<UpdateCheckOutcome> AppUpdater::check() {
    UpdateCheckOutcome outcome;
    const QUrl feed(defaults_.stringValue(QLatin1String(feedKey)));
    if (feed.isEmpty())
        co_return outcome; // notConfigured
    // From here on failure is the default, so an early return needs only an error text.
    outcome.kind = UpdateCheckOutcome::Kind::failed;
    if (!FeedRequest::isWebAddress(feed)) {
        outcome.error = tr("the address is not an http or https address");
        co_return outcome;
    }
    QNetworkReply* reply = network_->get(FeedRequest::make(feed, fetchTimeout));
    co_await reply;
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    if (closing_)
        co_return outcome;
    if (reply->error() != QNetworkReply::NoError) {
        outcome.error = reply->errorString();
        co_return outcome;
    }
    // Invalid JSON gives an empty object, whose missing version parses as null and is reported
    // below as a feed without a version.
    const QJsonObject release = QJsonDocument::fromJson(reply->readAll()).object();
    const QVersionNumber latest =
        QVersionNumber::fromString(release.value(QStringLiteral("version")).toString());
    const QUrl link(release.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (latest.isNull()) {
        outcome.error = tr("the feed names no version");
        co_return outcome;
    }
    // Versions compare number by number, not as text: with 1.9.0 running, a feed naming 1.10.0 is
    // newer.
    if (latest <= QVersionNumber::fromString(currentVersion_)) {
        outcome.kind = UpdateCheckOutcome::Kind::upToDate;
        outcome.version = currentVersion_;
        co_return outcome;
    }
    // only a web page is offered: never a file: or script address from the feed
    if (!FeedRequest::isWebAddress(link)) {
        outcome.error = tr("the feed's link for version %1 is not an http or https address")
                            .arg(latest.toString());
        co_return outcome;
    }
    outcome.kind = UpdateCheckOutcome::Kind::available;
    // The parsed numbers are written back out, so a suffix in the feed's text is lost:
    // "2.1.0-beta" becomes "2.1.0".
    outcome.version = latest.toString();
    outcome.link = link;
    co_return outcome;
}

void AppUpdater::showDialog(const UpdateCheckOutcome& outcome) {
    auto* box = new QMessageBox(
        outcome.kind == UpdateCheckOutcome::Kind::failed ? QMessageBox::Warning
                                                         : QMessageBox::Information,
        QCoreApplication::translate("AppUpdater", "Check for Updates"), outcome.title());
    box->setObjectName(QStringLiteral("updateCheckDialog"));
    box->setInformativeText(outcome.message());
    box->setTextFormat(Qt::RichText);
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // show() returns at once and no owner keeps the box, so it has to delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
}
