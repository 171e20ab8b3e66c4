#include "Orvane/mcp/MCPTokenStore.h"

#include "Orvane/platform/CredentialStore.h"
#include "Orvane/platform/KeychainCredentialStore.h"
#include "Orvane/platform/UserDefaults.h"

#include <QRandomGenerator>

#include <array>
#include <sys/random.h>

MCPTokenStore::MCPTokenStore(std::shared_ptr<CredentialStore> store, UserDefaults* defaults,
                             QObject* parent)
    : QObject(parent)
    , store_(std::move(store))
    , defaults_(defaults)
    , memoryOnly_(!store_) {}

MCPTokenStore::~MCPTokenStore() = default;

MCPTokenStore& MCPTokenStore::shared() {
    static auto* tokens = new MCPTokenStore(
        std::make_shared<KeychainCredentialStore>(QString::fromLatin1(credentialService)),
        &UserDefaults::shared());
    return *tokens;
}

QCoro::Task<QString> MCPTokenStore::load() {
    if (loaded_)
        co_return currentToken();

    CredentialStore::Lookup stored{CredentialStore::Lookup::Status::unavailable, {}};
    if (store_) {
        QCoro::Task<CredentialStore::Lookup> reading =
            store_->read(QString::fromLatin1(credentialAccount));
        stored = co_await reading;
    }
    if (stored.status == CredentialStore::Lookup::Status::found && !stored.secret.isEmpty()) {
        token_ = stored.secret;
        setMemoryOnly(false);
        loaded_ = true;
        co_return token_;
    }

    const QString key = QString::fromLatin1(legacyDefaultsKey);
    const QString legacy = defaults_ ? defaults_->stringValue(key) : QString();
    const QString token = legacy.isEmpty() ? generateToken() : legacy;
    if (stored.status == CredentialStore::Lookup::Status::unavailable) {
        // we cannot tell whether a token is stored: never overwrite one we could not read
        setMemoryOnly(true);
    } else {
        QCoro::Task<bool> writing = store_->write(QString::fromLatin1(credentialAccount), token);
        setMemoryOnly(!co_await writing);
    }
    // the clear-text copy goes in every case: the token is never kept on disk in the clear
    if (!legacy.isEmpty())
        defaults_->remove(key);
    token_ = token;
    loaded_ = true;
    co_return token_;
}

QString MCPTokenStore::currentToken() {
    if (!loaded_)
        return {};
    if (token_.isEmpty()) {
        token_ = generateToken();
        persist(token_);
    }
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
    // in force before the first suspension: the next request already needs the new token
    token_ = token;
    loaded_ = true;
    if (!store_) {
        setMemoryOnly(true);
        co_return false;
    }
    QCoro::Task<bool> writing = store_->write(QString::fromLatin1(credentialAccount), token);
    const bool stored = co_await writing;
    setMemoryOnly(!stored);
    co_return stored;
}

QCoro::Task<void> MCPTokenStore::persist(QString token) {
    QCoro::Task<bool> storing = storeToken(std::move(token));
    co_await storing;
}

void MCPTokenStore::setMemoryOnly(bool memoryOnly) {
    if (memoryOnly_ == memoryOnly)
        return;
    memoryOnly_ = memoryOnly;
    emit keptInMemoryOnlyChanged(memoryOnly_);
}
