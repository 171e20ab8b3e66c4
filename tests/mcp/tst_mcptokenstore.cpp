// The token store over the real Secret Service (gnome-keyring in a private D-Bus session, see
// with-secret-service.sh): created once and reused, the legacy value taken over, a regenerated
// token in force at once, and no token lost while the store is locked.
#include "TestHttpClient.h"
#include "TinyCatalogue.h"

#include "Orvane/mcp/MCPEndpoint.h"
#include "Orvane/mcp/MCPHTTPServer.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/platform/KeychainCredentialStore.h"
#include "Orvane/platform/UserDefaults.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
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

const QString secrets = "org.freedesktop.secrets";
const QString loginCollection = "/org/freedesktop/secrets/collection/login";

QDBusMessage callSecrets(const QString& interface, const QString& method, QVariantList arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(secrets, "/org/freedesktop/secrets", interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

// Locks the login keyring as the session would; unlocks it with its password (with-secret-
// service.sh sets it) through gnome-keyring's own call, since no unlock prompt can be shown here.
bool setKeyringLocked(bool locked) {
    const QDBusObjectPath login(loginCollection);
    if (locked) {
        return callSecrets("org.freedesktop.Secret.Service", "Lock",
                           {QVariant::fromValue(QList<QDBusObjectPath>{login})})
                   .type() == QDBusMessage::ReplyMessage;
    }
    const QDBusMessage session =
        callSecrets("org.freedesktop.Secret.Service", "OpenSession",
                    {"plain", QVariant::fromValue(QDBusVariant(QString()))});
    QDBusArgument password;
    password.beginStructure();
    password << session.arguments().value(1).value<QDBusObjectPath>() << QByteArray()
             << QByteArray("orvane-test") << QString("text/plain");
    password.endStructure();
    return callSecrets("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                       "UnlockWithMasterPassword",
                       {QVariant::fromValue(login), QVariant::fromValue(password)})
               .type() == QDBusMessage::ReplyMessage;
}

bool keyringIsLocked() {
    QDBusMessage call = QDBusMessage::createMethodCall(secrets, loginCollection,
                                                       "org.freedesktop.DBus.Properties", "Get");
    call << QString("org.freedesktop.Secret.Collection") << QString("Locked");
    return QDBusConnection::sessionBus()
        .call(call)
        .arguments()
        .value(0)
        .value<QDBusVariant>()
        .variant()
        .toBool();
}
} // namespace

class TestMCPTokenStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void createdOnceAndReused();
    void legacyValueTakenOverAndRemoved();
    void regeneratedTokenRefusedAtOnce();
    void emptyStoredTokenIsReplaced();
    void lockedKeychainCannotTell();
    void noTokenLostWhileLocked_data();
    void noTokenLostWhileLocked();
    void loadsAndChoicesGiveOneToken();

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

void TestMCPTokenStore::cleanup() {
    QVERIFY(setKeyringLocked(false));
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

void TestMCPTokenStore::lockedKeychainCannotTell() {
    QVERIFY(QCoro::waitFor(keychain()->write("stored", "secret")));
    QVERIFY(setKeyringLocked(true));
    QVERIFY(keyringIsLocked());
    // a locked item reads as missing in the keychain library: neither may say "not found"
    for (const QString account : {"stored", "missing"}) {
        const CredentialStore::Lookup lookup = QCoro::waitFor(keychain()->read(account));
        QCOMPARE(lookup.status, CredentialStore::Lookup::Status::unavailable);
    }
    QVERIFY(!QCoro::waitFor(keychain()->write("stored", "other")));

    QVERIFY(setKeyringLocked(false));
    const CredentialStore::Lookup lookup = QCoro::waitFor(keychain()->read("stored"));
    QCOMPARE(lookup.status, CredentialStore::Lookup::Status::found);
    QCOMPARE(lookup.secret, QString("secret"));
    QCOMPARE(QCoro::waitFor(keychain()->read("missing")).status,
             CredentialStore::Lookup::Status::notFound);
}

void TestMCPTokenStore::noTokenLostWhileLocked_data() {
    QTest::addColumn<bool>("storedBefore");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("chosenWhileLocked");
    QTest::addColumn<QString>("kept"); // which token is in force and stored once unlocked
    QTest::newRow("the stored token wins over the run's") << true << false << false << "stored";
    QTest::newRow("the stored token wins over a legacy one") << true << true << false << "stored";
    QTest::newRow("the run's token is stored") << false << false << false << "run";
    QTest::newRow("the legacy token is stored") << false << true << false << "legacy";
    QTest::newRow("a chosen token replaces the stored one") << true << false << true << "chosen";
}

void TestMCPTokenStore::noTokenLostWhileLocked() {
    QFETCH(bool, storedBefore);
    QFETCH(bool, legacy);
    QFETCH(bool, chosenWhileLocked);
    QFETCH(QString, kept);
    QMap<QString, QString> tokens{{"stored", MCPTokenStore::generateToken()},
                                  {"legacy", MCPTokenStore::generateToken()},
                                  {"chosen", MCPTokenStore::generateToken()}};
    if (storedBefore)
        QVERIFY(
            QCoro::waitFor(keychain()->write(MCPTokenStore::credentialAccount, tokens["stored"])));
    if (legacy)
        defaults_->setValue(MCPTokenStore::legacyDefaultsKey, tokens["legacy"]);
    QVERIFY(setKeyringLocked(true));

    MCPTokenStore store(keychain(), defaults_.get(), std::chrono::milliseconds(50));
    tokens["run"] = QCoro::waitFor(store.load());
    QVERIFY(store.keptInMemoryOnly());
    QCOMPARE(tokens["run"] == tokens["legacy"], legacy);
    if (chosenWhileLocked) {
        QVERIFY(!QCoro::waitFor(store.storeToken(tokens["chosen"])));
        QCOMPARE(store.currentToken(), tokens["chosen"]);
    }
    // retried and still locked: nothing written, the clear-text copy still where it was
    QSignalSpy memoryOnly(&store, &MCPTokenStore::keptInMemoryOnlyChanged);
    QVERIFY(!memoryOnly.wait(300));
    QCOMPARE(defaults_->contains(MCPTokenStore::legacyDefaultsKey), legacy);

    QVERIFY(setKeyringLocked(false));
    QTRY_VERIFY_WITH_TIMEOUT(!store.keptInMemoryOnly(), 10000);
    QCOMPARE(store.currentToken(), tokens[kept]);
    QCOMPARE(storedToken(), tokens[kept]);
    QVERIFY(!defaults_->contains(MCPTokenStore::legacyDefaultsKey));
}

void TestMCPTokenStore::loadsAndChoicesGiveOneToken() {
    MCPTokenStore tokens(keychain(), defaults_.get());
    QCoro::Task<QString> first = tokens.load();
    QCoro::Task<QString> second = tokens.load(); // while the first still reads
    const QString token = QCoro::waitFor(std::move(first));
    QCOMPARE(QCoro::waitFor(std::move(second)), token);
    QCOMPARE(storedToken(), token);

    // a token chosen while a load reads is the one in force and stored
    MCPTokenStore again(keychain(), defaults_.get());
    QCoro::Task<QString> loading = again.load();
    const QString chosen = MCPTokenStore::generateToken();
    QCoro::Task<bool> storing = again.storeToken(chosen);
    QCOMPARE(QCoro::waitFor(std::move(loading)), chosen);
    QVERIFY(QCoro::waitFor(std::move(storing)));
    QCOMPARE(again.currentToken(), chosen);
    QCOMPARE(storedToken(), chosen);
}

QTEST_GUILESS_MAIN(TestMCPTokenStore)
#include "tst_mcptokenstore.moc"
