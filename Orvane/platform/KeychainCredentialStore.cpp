#include "Orvane/platform/KeychainCredentialStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTimer>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {
constexpr int secretServiceTimeoutMs = 5000;

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Runs the job and waits for it. The job starts from the event loop, after the caller is
// suspended: a job that fails at once would otherwise finish before anybody listens.
QCoro::Task<void> run(QKeychain::Job* job) {
    job->setAutoDelete(false);
    QTimer::singleShot(0, job, [job] { job->start(); });
    auto finished = qCoro(job, &QKeychain::Job::finished);
    co_await finished;
}

QCoro::Task<QDBusMessage> callSecretService(QDBusMessage call) {
    const QDBusPendingCall pending =
        QDBusConnection::sessionBus().asyncCall(call, secretServiceTimeoutMs);
    const QDBusMessage reply = co_await pending;
    co_return reply;
}

// True when the Secret Service's default collection, where our items live, is locked. An item
// in a locked collection that nobody unlocks (no prompt can be shown, or it was dismissed)
// reads as missing; the store does not know then. False when there is no Secret Service.
QCoro::Task<bool> defaultCollectionIsLocked() {
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusMessage alias = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage aliasReply = co_await callSecretService(alias);
    const QString collection = aliasReply.arguments().value(0).value<QDBusObjectPath>().path();
    if (aliasReply.type() != QDBusMessage::ReplyMessage || collection.isEmpty() ||
        collection == QLatin1String("/"))
        co_return false;
    QDBusMessage locked = QDBusMessage::createMethodCall(
        service, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage lockedReply = co_await callSecretService(locked);
    co_return lockedReply.type() == QDBusMessage::ReplyMessage&& lockedReply.arguments()
                                        .value(0)
                                        .value<QDBusVariant>()
                                        .variant()
                                        .toBool();
}
} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service)
    : service_(std::move(service)) {}

QCoro::Task<CredentialStore::Lookup> KeychainCredentialStore::read(QString account) {
    // "missing" counts only when the store was unlocked all along: unlocked at the end alone may
    // be an unlock that came while the item was being looked up
    QCoro::Task<bool> checkingBefore = defaultCollectionIsLocked();
    const bool lockedBefore = co_await checkingBefore;
    std::unique_ptr<QKeychain::ReadPasswordJob, DeleteLater> job(
        new QKeychain::ReadPasswordJob(service_));
    job->setInsecureFallback(false);
    job->setKey(account);
    QCoro::Task<void> running = run(job.get());
    co_await running;
    switch (job->error()) {
    case QKeychain::NoError:
        co_return Lookup{Lookup::Status::found, job->textData()};
    case QKeychain::EntryNotFound: {
        QCoro::Task<bool> checkingAfter = defaultCollectionIsLocked();
        if (co_await checkingAfter || lockedBefore)
            co_return Lookup{Lookup::Status::unavailable, {}};
        co_return Lookup{Lookup::Status::notFound, {}};
    }
    default:
        co_return Lookup{Lookup::Status::unavailable, {}};
    }
}

QCoro::Task<bool> KeychainCredentialStore::write(QString account, QString secret) {
    std::unique_ptr<QKeychain::WritePasswordJob, DeleteLater> job(
        new QKeychain::WritePasswordJob(service_));
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setTextData(secret);
    QCoro::Task<void> running = run(job.get());
    co_await running;
    co_return job->error() == QKeychain::NoError;
}
