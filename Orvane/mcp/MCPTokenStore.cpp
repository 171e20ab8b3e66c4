#include "Orvane/mcp/MCPTokenStore.h"

#include "Orvane/platform/CredentialStore.h"
#include "Orvane/platform/KeychainCredentialStore.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/support/WaiterQueue.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <array>
#include <sys/random.h>

namespace {
QString account() {
    return QString::fromLatin1(MCPTokenStore::credentialAccount);
}

bool holdsToken(const CredentialStore::Lookup& lookup) {
    return lookup.status == CredentialStore::Lookup::Status::found && !lookup.secret.isEmpty();
}
} // namespace

MCPTokenStore::MCPTokenStore(std::shared_ptr<CredentialStore> store, UserDefaults* defaults,
                             std::chrono::milliseconds retry, QObject* parent)
    : QObject(parent)
    , store_(std::move(store))
    , defaults_(defaults)
    , retryTimer_(new QTimer(this))
    , loadWaiters_(std::make_unique<WaiterQueue<bool>>())
    , memoryOnly_(!store_) {
    retryTimer_->setInterval(retry);
    connect(retryTimer_, &QTimer::timeout, this, [this] { this->retry(); });
}

MCPTokenStore::~MCPTokenStore() = default;

MCPTokenStore& MCPTokenStore::shared() {
    static auto* tokens = new MCPTokenStore(
        std::make_shared<KeychainCredentialStore>(QString::fromLatin1(credentialService)),
        &UserDefaults::shared());
    return *tokens;
}

QCoro::Task<QString> MCPTokenStore::load() {
    QPointer<MCPTokenStore> self(this);
    if (loading_) {
        auto waiting = loadWaiters_->wait();
        co_await waiting;
        co_return self ? currentToken() : QString();
    }
    if (loaded_)
        co_return currentToken();

    loading_ = true;
    const quint64 choices = choices_;
    CredentialStore::Lookup stored;
    if (store_) {
        QCoro::Task<CredentialStore::Lookup> reading = store_->read(account());
        stored = co_await reading;
        if (!self)
            co_return QString();
    }
    if (choices != choices_) {
        // a token chosen meanwhile is in force and on its way to the store
    } else if (holdsToken(stored)) {
        adopt(stored.secret);
    } else {
        const QString legacy =
            defaults_ ? defaults_->stringValue(QString::fromLatin1(legacyDefaultsKey)) : QString();
        setToken(legacy.isEmpty() ? generateToken() : legacy);
        unsaved_ = Unsaved::provisional;
        loaded_ = true;
        if (stored.status == CredentialStore::Lookup::Status::notFound) {
            QCoro::Task<bool> offering = offer();
            co_await offering;
            if (!self)
                co_return QString();
        } else {
            // we cannot tell whether a token is stored: never overwrite one we could not read
            settle(false);
        }
    }
    loaded_ = true;
    loading_ = false;
    loadWaiters_->resumeAll(true);
    co_return self ? currentToken() : QString();
}

QString MCPTokenStore::currentToken() {
    if (!loaded_)
        return {};
    if (token_.isEmpty())
        storeToken(generateToken()); // in force at once; stored when the store answers
    return token_;
}

QString MCPTokenStore::generateToken() {
    std::array<unsigned char, 32> bytes{};
    const ssize_t filled = ::getrandom(bytes.data(), bytes.size(), 0);
    if (filled != ssize_t(bytes.size())) {
        for (unsigned char& byte : bytes)
            byte = static_cast<unsigned char>(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size()).toHex());
}

QCoro::Task<bool> MCPTokenStore::storeToken(QString token) {
    // in force at once: the next request already needs the new token
    ++choices_;
    loaded_ = true;
    setToken(token);
    unsaved_ = Unsaved::chosen;
    return offer();
}

QCoro::Task<> MCPTokenStore::retry() {
    if (retrying_ || unsaved_ == Unsaved::none || !store_)
        co_return;
    QPointer<MCPTokenStore> self(this);
    retrying_ = true;
    const quint64 choices = choices_;
    if (unsaved_ == Unsaved::provisional) {
        QCoro::Task<CredentialStore::Lookup> reading = store_->read(account());
        const CredentialStore::Lookup stored = co_await reading;
        if (!self)
            co_return;
        if (choices == choices_ && holdsToken(stored)) {
            adopt(stored.secret);
        } else if (choices == choices_ &&
                   stored.status != CredentialStore::Lookup::Status::unavailable) {
            QCoro::Task<bool> offering = offer();
            co_await offering;
        }
    } else {
        QCoro::Task<bool> offering = offer();
        co_await offering;
    }
    if (self)
        retrying_ = false;
}

QCoro::Task<bool> MCPTokenStore::offer() {
    QPointer<MCPTokenStore> self(this);
    const quint64 choices = choices_;
    bool stored = false;
    if (std::shared_ptr<CredentialStore> store = store_) {
        QCoro::Task<bool> writing = store->write(account(), token_);
        stored = co_await writing;
    }
    // the store may be gone by now when nobody waited for this; a later choice decides itself
    if (self && choices == choices_)
        settle(stored);
    co_return stored;
}

void MCPTokenStore::adopt(const QString& stored) {
    setToken(stored);
    settle(true);
}

void MCPTokenStore::setToken(const QString& token) {
    if (token_ == token)
        return;
    token_ = token;
    emit tokenChanged();
}

void MCPTokenStore::settle(bool stored) {
    if (!stored) {
        setMemoryOnly(true);
        if (store_ && !retryTimer_->isActive())
            retryTimer_->start();
        return;
    }
    unsaved_ = Unsaved::none;
    retryTimer_->stop();
    // the clear-text copy goes once the store holds a token, and not before
    const QString legacy = QString::fromLatin1(legacyDefaultsKey);
    if (defaults_ && defaults_->contains(legacy))
        defaults_->remove(legacy);
    setMemoryOnly(false);
}

void MCPTokenStore::setMemoryOnly(bool memoryOnly) {
    if (memoryOnly_ == memoryOnly)
        return;
    memoryOnly_ = memoryOnly;
    emit keptInMemoryOnlyChanged(memoryOnly_);
}
