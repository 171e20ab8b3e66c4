// The server controller over real TCP with a shortened settings debounce: the first launch, the
// token made before the server starts, the status line, analytics on real changes only, port
// changes and the fallback port, and a busy port that is not retried until a relevant change.
#include "RecordingAnalytics.h"
#include "TestHttpClient.h"
#include "TinyCatalogue.h"

#include "Orvane/mcp/MCPHTTPServer.h"
#include "Orvane/mcp/MCPServerController.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/platform/CredentialStore.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/Print.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
class MemoryCredentialStore final : public CredentialStore {
public:
    QCoro::Task<Lookup> read(QString account) override {
        if (!items.contains(account))
            co_return Lookup{Lookup::Status::notFound, {}};
        co_return Lookup{Lookup::Status::found, items.value(account)};
    }
    QCoro::Task<bool> write(QString account, QString secret) override {
        items.insert(account, secret);
        co_return true;
    }
    QHash<QString, QString> items;
};

const QString enabledKey = MCPServerController::enabledKey;
const QString portKey = MCPServerController::portKey;

// One application's worth of settings, token store, analytics and controller.
struct Launch {
    explicit Launch(QVariantMap stored = {})
        : defaults(dir.filePath("settings.ini")) {
        defaults.registerDefaults(MCPServerController::defaultSettings());
        for (auto it = stored.begin(); it != stored.end(); ++it)
            defaults.setValue(it.key(), it.value());
        MCPServerController::Options options;
        options.settingsDebounce = std::chrono::milliseconds(20);
        options.fallbackPort = fallbackPort;
        controller =
            std::make_unique<MCPServerController>(defaults, tokens, tools, analytics, options);
    }

    QString status() const { return controller->statusText(); }
    QList<bool> enabledEvents() const {
        QList<bool> values;
        for (const auto& [name, parameters] : recorder->events) {
            if (name == "mcp_server_enabled")
                values << parameters.value("enabled").toBool();
        }
        return values;
    }
    QString running(int port) const { return QString("Running on 127.0.0.1:%1").arg(port); }

    QTemporaryDir dir;
    UserDefaults defaults;
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    MCPTokenStore tokens{store, &defaults};
    TinyCatalogue tools;
    std::shared_ptr<RecordingAnalytics> recorder = std::make_shared<RecordingAnalytics>();
    Analytics analytics{recorder};
    int fallbackPort = freePort();
    std::unique_ptr<MCPServerController> controller;
};

int pingStatus(int port, const QString& token) {
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    return exchange(port, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                              token.toLatin1() +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body)
        .status;
}
} // namespace

class TestMCPServerController : public QObject {
    Q_OBJECT
private slots:
    void firstLaunchThenEnabling();
    void eventsOnlyOnRealChanges();
    void portChangeRestartsAndCutsOldClients();
    void outOfRangePortMeansFallback_data();
    void outOfRangePortMeansFallback();
    void busyPortStaysFailedUntilRelevantChange();
    void startOnlyOnce();
};

void TestMCPServerController::firstLaunchThenEnabling() {
    Launch app;
    PrintCapture printed;
    app.controller->start();
    QCOMPARE(app.status(), "Off");
    QCOMPARE(app.controller->server().state(), MCPHTTPServer::State::stopped());
    QVERIFY(app.store->items.isEmpty()); // no token before the server is wanted
    QVERIFY(app.enabledEvents().isEmpty());

    const int port = freePort();
    QSignalSpy statuses(app.controller.get(), &MCPServerController::statusTextChanged);
    app.defaults.setInt(portKey, port);
    app.defaults.setBool(enabledKey, true);
    QTRY_COMPARE(app.status(), app.running(port));
    QCOMPARE(statuses.first().first().toString(), "Starting\u2026");
    QCOMPARE(statuses.last().first().toString(), app.running(port));

    const QString token = app.store->items.value(MCPTokenStore::credentialAccount);
    QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch());
    QCOMPARE(app.tokens.currentToken(), token);
    QCOMPARE(pingStatus(port, token), 200);
    QCOMPARE(printed.lines(),
             QStringList{QString("MCP server starting on http://127.0.0.1:%1/mcp").arg(port)});
    QCOMPARE(app.enabledEvents(), QList<bool>{true});
}

void TestMCPServerController::eventsOnlyOnRealChanges() {
    const int port = freePort();
    Launch app({{enabledKey, true}, {portKey, port}});
    app.controller->start();
    QTRY_COMPARE(app.status(), app.running(port));
    QVERIFY(app.enabledEvents().isEmpty()); // launching with the server on is no change

    app.defaults.setBool(enabledKey, false);
    QTRY_COMPARE(app.status(), "Off");
    QTRY_COMPARE(app.controller->server().state(), MCPHTTPServer::State::stopped());
    TestHttpClient refused(port);
    QVERIFY(refused.waitRefused());
    app.defaults.setValue("showPopupPreview", true); // unrelated
    app.defaults.setBool(enabledKey, true);
    QTRY_COMPARE(app.status(), app.running(port));
    QCOMPARE(app.enabledEvents(), (QList<bool>{false, true}));

    // off and on again within one debounce, then a new port: applied once, as a move
    QSignalSpy states(&app.controller->server(), &MCPHTTPServer::stateChanged);
    const int next = freePort();
    app.defaults.setBool(enabledKey, false);
    app.defaults.setBool(enabledKey, true);
    app.defaults.setInt(portKey, next);
    QTRY_COMPARE(app.status(), app.running(next));
    QCOMPARE(states.count(), 2); // stopped, running: never off in between
    QCOMPARE(app.enabledEvents(), (QList<bool>{false, true}));
}

void TestMCPServerController::portChangeRestartsAndCutsOldClients() {
    const int first = freePort();
    Launch app({{enabledKey, true}, {portKey, first}});
    app.controller->start();
    QTRY_COMPARE(app.status(), app.running(first));
    TestHttpClient client(first);
    QVERIFY(client.waitConnected());
    QTRY_COMPARE(app.controller->server().connectionCount(), 1);

    const int second = freePort();
    app.defaults.setInt(portKey, second);
    QTRY_COMPARE(app.status(), app.running(second));
    QVERIFY(client.waitClosed());
    TestHttpClient late(first);
    QVERIFY(late.waitRefused());
    QCOMPARE(pingStatus(second, app.tokens.currentToken()), 200);
    QCOMPARE(app.controller->appliedPort(), second);
}

void TestMCPServerController::outOfRangePortMeansFallback_data() {
    QTest::addColumn<int>("stored");
    QTest::newRow("80") << 80;
    QTest::newRow("1023") << 1023;
    QTest::newRow("65536") << 65536;
    QTest::newRow("negative") << -1;
}

void TestMCPServerController::outOfRangePortMeansFallback() {
    QFETCH(int, stored);
    const int first = freePort();
    Launch app({{enabledKey, true}, {portKey, first}});
    app.controller->start();
    QTRY_COMPARE(app.status(), app.running(first));

    // one on another port moves to the fallback
    app.defaults.setInt(portKey, stored);
    QTRY_COMPARE(app.status(), app.running(app.fallbackPort));
    TestHttpClient client(app.fallbackPort);
    QVERIFY(client.waitConnected());
    QTRY_COMPARE(app.controller->server().connectionCount(), 1);

    // one already on the fallback keeps running untouched
    QSignalSpy states(&app.controller->server(), &MCPHTTPServer::stateChanged);
    app.defaults.setInt(portKey, app.fallbackPort);
    app.defaults.setInt(portKey, stored == 80 ? 70000 : 80);
    app.controller->applySettings(); // what the debounce delivers, without waiting for it
    QCOMPARE(states.count(), 0);
    QVERIFY(!client.isClosed());
    QCOMPARE(app.controller->server().connectionCount(), 1);
}

void TestMCPServerController::busyPortStaysFailedUntilRelevantChange() {
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    const int busy = occupant.serverPort();
    Launch app({{enabledKey, true}, {portKey, busy}});
    app.controller->start();
    const QString failed = QString("Port %1 is busy \u2014 change the port").arg(busy);
    QTRY_COMPARE(app.status(), failed);

    // the port is free again, but only a change of port or switch tries again
    occupant.close();
    QSignalSpy states(&app.controller->server(), &MCPHTTPServer::stateChanged);
    app.defaults.setValue("showPopupPreview", true);
    app.defaults.setInt(portKey, busy);
    app.controller->applySettings(); // what the debounce delivers, without waiting for it
    QCOMPARE(states.count(), 0);
    QCOMPARE(app.status(), failed);

    app.defaults.setBool(enabledKey, false);
    QTRY_COMPARE(app.status(), "Off");
    app.defaults.setBool(enabledKey, true);
    QTRY_COMPARE(app.status(), app.running(busy));
}

void TestMCPServerController::startOnlyOnce() {
    const int port = freePort();
    Launch app({{enabledKey, true}, {portKey, port}});
    PrintCapture printed;
    app.controller->start();
    app.controller->start();
    QTRY_COMPARE(app.status(), app.running(port));
    QCOMPARE(printed.lines().size(), 1);

    app.controller->stop();
    QTRY_COMPARE(app.controller->server().state(), MCPHTTPServer::State::stopped());
    QCOMPARE(app.controller->appliedPort(), std::nullopt);
    TestHttpClient refused(port);
    QVERIFY(refused.waitRefused());
}

QTEST_GUILESS_MAIN(TestMCPServerController)
#include "tst_mcpcontroller.moc"
