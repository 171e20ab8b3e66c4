#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class CredentialStore;
class UserDefaults;

// The one bearer token every MCP request must present: 32 random bytes as 64 lower-case hex
// digits, kept in the system's credential store, never among the settings and never printed.
// Without a credential store it lives in memory for this run only, and says so.
//
// The credential store answers asynchronously, so the token is read once by load() (before the
// server starts) and served from memory afterwards; storeToken() changes it at once.
class MCPTokenStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool keptInMemoryOnly READ keptInMemoryOnly NOTIFY keptInMemoryOnlyChanged)
public:
    // Where an earlier installation left the token in the clear; taken over once, then removed.
    static constexpr const char* legacyDefaultsKey = "mcpServerToken";
    static constexpr const char* credentialService = "com.orvane.mcp";
    static constexpr const char* credentialAccount = "bearerToken";

    // Without a credential store (null) the token is kept in memory only.
    MCPTokenStore(std::shared_ptr<CredentialStore> store, UserDefaults* defaults,
                  QObject* parent = nullptr);
    ~MCPTokenStore() override;

    static MCPTokenStore& shared();

    // Reads the stored token; else takes over the legacy one; else creates and stores a new one.
    // Until it has finished, currentToken() is empty and every request is refused.
    QCoro::Task<QString> load();
    bool isLoaded() const { return loaded_; }

    // The token in force; an empty one (after load) is replaced by a new stored one.
    QString currentToken();
    // A fresh token, not stored.
    static QString generateToken();
    // Makes `token` the one in force at once, then stores it; false when it could not be stored.
    QCoro::Task<bool> storeToken(QString token);

    // True when the token cannot be kept in the credential store and is lost at exit.
    bool keptInMemoryOnly() const { return memoryOnly_; }

signals:
    void keptInMemoryOnlyChanged(bool memoryOnly);

private:
    static QCoro::Task<bool> persist(QPointer<MCPTokenStore> tokens,
                                     std::shared_ptr<CredentialStore> store, QString token);
    void setMemoryOnly(bool memoryOnly);

    std::shared_ptr<CredentialStore> store_;
    UserDefaults* defaults_;
    QString token_;
    bool loaded_ = false;
    bool memoryOnly_ = false;
};
