#include "Orvane/platform/KeychainCredentialStore.h"

#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {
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
} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service)
    : service_(std::move(service)) {}

QCoro::Task<CredentialStore::Lookup> KeychainCredentialStore::read(QString account) {
    std::unique_ptr<QKeychain::ReadPasswordJob, DeleteLater> job(
        new QKeychain::ReadPasswordJob(service_));
    job->setInsecureFallback(false);
    job->setKey(account);
    QCoro::Task<void> running = run(job.get());
    co_await running;
    switch (job->error()) {
    case QKeychain::NoError:
        co_return Lookup{Lookup::Status::found, job->textData()};
    case QKeychain::EntryNotFound:
        co_return Lookup{Lookup::Status::notFound, {}};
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
