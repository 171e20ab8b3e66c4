// The token store over the real Secret Service (gnome-keyring in a private D-Bus session, see
// with-secret-service.sh): created once and reused, the legacy value taken over, a regenerated
// token in force at once.
#include "TestHttpClient.h"
#include "TinyCatalogue.h"

#include "Orvane/mcp/MCPEndpoint.h"
#include "Orvane/mcp/MCPHTTPServer.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/platform/KeychainCredentialStore.h"
#include "Orvane/platform/UserDefaults.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace {
QByteArray pingWith(const QString& token) {
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Authorization: Bearer " +
           token.toLatin1() + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestMCPTokenStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void createdOnceAndReused();
    void legacyValueTakenOverAndRemoved();
    void regeneratedTokenRefusedAtOnce();
    void emptyStoredTokenIsReplaced();

private:
    std::shared_ptr<CredentialStore> keychain() {
        return std::make_shared<KeychainCredentialStore>(service_);
    }
    QString storedToken() {
        const CredentialStore::Lookup lookup =
            QCoro::waitFor(keychain()->read(MCPTokenStore::credentialAccount));
        return lookup.status == CredentialStore::Lookup::Status::found ? lookup.secret : QString();
    }

    QString service_; // a service of its own for every test: no test sees another's token
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<UserDefaults> defaults_;
};

void TestMCPTokenStore::init() {
    service_ = "com.orvane.test." + QUuid::createUuid().toString(QUuid::WithoutBraces);
    dir_ = std::make_unique<QTemporaryDir>();
    defaults_ = std::make_unique<UserDefaults>(dir_->filePath("settings.ini"));
}

void TestMCPTokenStore::createdOnceAndReused() {
    QCOMPARE(storedToken(), QString());
    MCPTokenStore first(keychain(), defaults_.get());
    QCOMPARE(first.currentToken(), QString()); // nothing passes before the store was read
    const QString token = QCoro::waitFor(first.load());
    QVERIFY2(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch(), "64 hex digits");
    QVERIFY(!first.keptInMemoryOnly());
    QCOMPARE(first.currentToken(), token);
    QCOMPARE(storedToken(), token);

    MCPTokenStore second(keychain(), defaults_.get());
    QCOMPARE(QCoro::waitFor(second.load()), token);
    QCOMPARE(second.currentToken(), token);
    // never among the settings
    QVERIFY(!fileContents(dir_->filePath("settings.ini")).contains(token.toLatin1()));
}

void TestMCPTokenStore::legacyValueTakenOverAndRemoved() {
    const QString legacy = MCPTokenStore::generateToken();
    defaults_->setValue(MCPTokenStore::legacyDefaultsKey, legacy);
    QVERIFY(fileContents(dir_->filePath("settings.ini")).contains(legacy.toLatin1()));

    MCPTokenStore tokens(keychain(), defaults_.get());
    QCOMPARE(QCoro::waitFor(tokens.load()), legacy);
    QCOMPARE(storedToken(), legacy);
    QVERIFY(!defaults_->contains(MCPTokenStore::legacyDefaultsKey));
    QVERIFY(!fileContents(dir_->filePath("settings.ini")).contains(legacy.toLatin1()));

    // a stored token wins over a legacy value that shows up again
    defaults_->setValue(MCPTokenStore::legacyDefaultsKey, "stale");
    MCPTokenStore again(keychain(), defaults_.get());
    QCOMPARE(QCoro::waitFor(again.load()), legacy);
}

void TestMCPTokenStore::regeneratedTokenRefusedAtOnce() {
    MCPTokenStore tokens(keychain(), defaults_.get());
    const QString old = QCoro::waitFor(tokens.load());
    TinyCatalogue tools;
    MCPEndpoint endpoint(tokens, tools);
    MCPHTTPServer server(endpoint.handlers());
    const quint16 port = freePort();
    QVERIFY(!server.start(port));
    QTRY_COMPARE(server.state(), MCPHTTPServer::State::running(port));
    QCOMPARE(exchange(port, pingWith(old)).status, 200);

    const QString fresh = MCPTokenStore::generateToken();
    QVERIFY(fresh != old);
    QCoro::Task<bool> storing = tokens.storeToken(fresh);
    // in force before the credential store even answered
    QCOMPARE(exchange(port, pingWith(old)).status, 401);
    QCOMPARE(exchange(port, pingWith(fresh)).status, 200);
    QVERIFY(QCoro::waitFor(std::move(storing)));
    QCOMPARE(storedToken(), fresh);
}

void TestMCPTokenStore::emptyStoredTokenIsReplaced() {
    MCPTokenStore tokens(keychain(), defaults_.get());
    QCoro::waitFor(tokens.load());
    QVERIFY(QCoro::waitFor(tokens.storeToken(QString())));
    const QString replacement = tokens.currentToken();
    QCOMPARE(replacement.size(), 64);
    QTRY_COMPARE(storedToken(), replacement);
}

QTEST_GUILESS_MAIN(TestMCPTokenStore)
#include "tst_mcptokenstore.moc"
