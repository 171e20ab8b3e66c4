// The token store when no credential store answers (run without a session bus): the token
// lives in memory for the run, the store says so, and nothing new lands on disk in the clear.
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/platform/KeychainCredentialStore.h"
#include "Orvane/platform/UserDefaults.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestMCPTokenStoreWithoutStore : public QObject {
    Q_OBJECT
private slots:
    void keychainReportsUnavailable();
    void tokenKeptInMemoryOnly();
    void legacyValueUsedForTheRunAndKept();
};

void TestMCPTokenStoreWithoutStore::keychainReportsUnavailable() {
    KeychainCredentialStore keychain("com.orvane.test.nostore");
    const CredentialStore::Lookup lookup = QCoro::waitFor(keychain.read("bearerToken"));
    QCOMPARE(lookup.status, CredentialStore::Lookup::Status::unavailable);
    QVERIFY(!QCoro::waitFor(keychain.write("bearerToken", "secret")));
}

void TestMCPTokenStoreWithoutStore::tokenKeptInMemoryOnly() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.ini"));
    MCPTokenStore tokens(std::make_shared<KeychainCredentialStore>("com.orvane.test.nostore"),
                         &defaults);
    QVERIFY(!tokens.keptInMemoryOnly()); // not known before the store was asked
    QSignalSpy memoryOnly(&tokens, &MCPTokenStore::keptInMemoryOnlyChanged);
    const QString token = QCoro::waitFor(tokens.load());
    QCOMPARE(token.size(), 64);
    QVERIFY(tokens.keptInMemoryOnly());
    QCOMPARE(memoryOnly.count(), 1);
    QCOMPARE(tokens.currentToken(), token);
    QVERIFY(!QFile::exists(dir.filePath("settings.ini"))); // nothing written anywhere

    // a regenerated token cannot be stored either, and is in force all the same
    const QString fresh = MCPTokenStore::generateToken();
    QVERIFY(!QCoro::waitFor(tokens.storeToken(fresh)));
    QCOMPARE(tokens.currentToken(), fresh);
    QVERIFY(tokens.keptInMemoryOnly());
}

void TestMCPTokenStoreWithoutStore::legacyValueUsedForTheRunAndKept() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.ini"));
    const QString legacy = MCPTokenStore::generateToken();
    defaults.setValue(MCPTokenStore::legacyDefaultsKey, legacy);

    MCPTokenStore tokens(std::make_shared<KeychainCredentialStore>("com.orvane.test.nostore"),
                         &defaults);
    QCOMPARE(QCoro::waitFor(tokens.load()), legacy);
    QVERIFY(tokens.keptInMemoryOnly());
    // the only copy the user's agents can be given again: it stays until a store takes it
    QCOMPARE(defaults.stringValue(MCPTokenStore::legacyDefaultsKey), legacy);
}

QTEST_GUILESS_MAIN(TestMCPTokenStoreWithoutStore)
#include "tst_mcptokenstore_nostore.moc"
