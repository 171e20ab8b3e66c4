#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class CredentialStore;
class QTimer;
class UserDefaults;
template <typename T> class WaiterQueue;

// The one bearer token every MCP request must present: 32 random bytes as 64 lower-case hex
// digits, kept in the system's credential store, never among the settings and never printed.
// Without a credential store it lives in memory for this run only, and says so.
//
// The credential store answers asynchronously, so the token is read once by load() (before the
// server starts) and served from memory afterwards; storeToken() changes it at once.
//
// The store may not answer (locked, not running): the run then uses a token of its own and asks
// the store again every `retryInterval`. A token found there then wins over the run's one (the
// user's agents hold it); only a token the user chose with storeToken() replaces a stored one.
// A token left in the settings by an earlier installation stays there until the store holds one.
class MCPTokenStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool keptInMemoryOnly READ keptInMemoryOnly NOTIFY keptInMemoryOnlyChanged)
public:
    // Where an earlier installation left the token in the clear; taken over once, then removed.
    static constexpr const char* legacyDefaultsKey = "mcpServerToken";
    static constexpr const char* credentialService = "com.orvane.mcp";
    static constexpr const char* credentialAccount = "bearerToken";
    static constexpr std::chrono::milliseconds retryInterval{30000};

    // Without a credential store (null) the token is kept in memory only.
    MCPTokenStore(std::shared_ptr<CredentialStore> store, UserDefaults* defaults,
                  std::chrono::milliseconds retry = retryInterval, QObject* parent = nullptr);
    ~MCPTokenStore() override;

    static MCPTokenStore& shared();

    // Reads the stored token; else takes over the legacy one; else creates and stores a new one.
    // Until it has finished, currentToken() is empty and every request is refused. Callers that
    // come while a load runs wait for it and get the same token.
    QCoro::Task<QString> load();
    bool isLoaded() const { return loaded_; }

    // The token in force; an empty one (after load) is replaced by a new stored one.
    QString currentToken();
    // A fresh token, not stored.
    static QString generateToken();
    // Makes `token` the one in force at once, then stores it; false when it could not be stored
    // (it is offered to the store again until it is).
    QCoro::Task<bool> storeToken(QString token);

    // True when the token is not in the credential store (yet) and would be lost at exit.
    bool keptInMemoryOnly() const { return memoryOnly_; }

signals:
    void keptInMemoryOnlyChanged(bool memoryOnly);
    // The token in force changed: chosen, or found in a store that answers again.
    void tokenChanged();

private:
    // What the store has of the token in force.
    enum class Unsaved {
        none,        // it holds it (or there is no store)
        provisional, // the run's own, made while the store did not answer: a stored one wins
        chosen,      // set by storeToken(): written over whatever the store holds
    };

    QCoro::Task<> retry();
    // Writes the token in force; the outcome counts unless the token was chosen anew meanwhile.
    QCoro::Task<bool> offer();
    void adopt(const QString& stored);
    void setToken(const QString& token);
    void settle(bool stored);
    void setMemoryOnly(bool memoryOnly);

    std::shared_ptr<CredentialStore> store_;
    UserDefaults* defaults_;
    QTimer* retryTimer_;
    std::unique_ptr<WaiterQueue<bool>> loadWaiters_;
    QString token_;
    Unsaved unsaved_ = Unsaved::none;
    quint64 choices_ = 0; // storeToken() calls: work begun before one must not undo it
    bool loaded_ = false;
    bool loading_ = false;
    bool retrying_ = false;
    bool memoryOnly_ = false;
};
