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

    CredentialStore::Lookup stored;
    if (store_) {
        QCoro::Task<CredentialStore::Lookup> reading =
            store_->read(QString::fromLatin1(credentialAccount));
        stored = co_await reading;
    }
    if (stored.status == CredentialStore::Lookup::Status::found && !stored.secret.isEmpty()) {
        token_ = stored.secret;
        loaded_ = true;
        setMemoryOnly(false);
        co_return QString(token_);
    }

    const QString key = QString::fromLatin1(legacyDefaultsKey);
    QString legacy;
    if (defaults_)
        legacy = defaults_->stringValue(key);
    token_ = legacy.isEmpty() ? generateToken() : legacy;
    loaded_ = true;
    if (stored.status == CredentialStore::Lookup::Status::unavailable) {
        // we cannot tell whether a token is stored: never overwrite one we could not read
        setMemoryOnly(true);
    } else {
        QCoro::Task<bool> storing = persist(this, store_, token_);
        co_await storing;
    }
    // the clear-text copy goes in every case: the token is never kept on disk in the clear
    if (!legacy.isEmpty())
        defaults_->remove(key);
    // a copy: g++ 12 moves from a member named in co_return
    co_return QString(token_);
}

QString MCPTokenStore::currentToken() {
    if (!loaded_)
        return {};
    if (token_.isEmpty()) {
        token_ = generateToken();
        persist(this, store_, token_);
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
    // in force at once: the next request already needs the new token
    token_ = token;
    loaded_ = true;
    return persist(this, store_, std::move(token));
}

QCoro::Task<bool> MCPTokenStore::persist(QPointer<MCPTokenStore> tokens,
                                         std::shared_ptr<CredentialStore> store, QString token) {
    bool stored = false;
    if (store) {
        QCoro::Task<bool> writing = store->write(QString::fromLatin1(credentialAccount), token);
        stored = co_await writing;
    }
    if (tokens) // the store may be gone by now when nobody waited for this
        tokens->setMemoryOnly(!stored);
    co_return stored;
}

void MCPTokenStore::setMemoryOnly(bool memoryOnly) {
    if (memoryOnly_ == memoryOnly)
        return;
    memoryOnly_ = memoryOnly;
    emit keptInMemoryOnlyChanged(memoryOnly_);
}
