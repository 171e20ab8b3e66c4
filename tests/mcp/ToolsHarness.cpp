#include "ToolsHarness.h"

#include "TestHttpClient.h"

#include "Orvane/providers/BrowserProvider.h"

#include <QJsonDocument>
#include <QTest>

const QString ToolsHarness::token =
    QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

ToolsHarness::ToolsHarness(const QByteArray& fixtureJson)
    : world(fixtureJson) {
    BrowserTabsManager::Options options;
    options.closeSettleDelay = 0; // the pause after a close is not what these tests look at
    options.alertSound = [] {};
    manager = std::make_unique<BrowserTabsManager>(
        BrowserTabsManager::catalogueProviders(world.environment()), clock, analytics, options);
    automation = std::make_unique<AutomationManager>(access, world, nullptr);
    tools = std::make_unique<MCPTools>(*manager, *automation, world, analytics, clock);
    tokens = std::make_unique<MCPTokenStore>(nullptr, nullptr);
    QCoro::waitFor(tokens->storeToken(token));
    endpoint = std::make_unique<MCPEndpoint>(*tokens, *tools);
    server = std::make_unique<MCPHTTPServer>(endpoint->handlers());
    port_ = freePort();
    if (server->start(port_))
        qFatal("the MCP server did not start");
    QTRY_VERIFY_WITH_TIMEOUT(server->state() == MCPHTTPServer::State::running(port_), 5000);
}

ToolsHarness::~ToolsHarness() {
    server.reset();
    world.drain(); // scripts still queued use the manager's providers
}

QByteArray ToolsHarness::callRequest(const QString& name, const QJsonObject& arguments) {
    static int nextId = 1;
    const QJsonObject message{{"jsonrpc", "2.0"},
                              {"id", nextId++},
                              {"method", "tools/call"},
                              {"params", QJsonObject{{"name", name}, {"arguments", arguments}}}};
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toLatin1() +
           "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QJsonObject ToolsHarness::call(const QString& name, const QJsonObject& arguments) {
    const HttpAnswer answer = exchange(port_, callRequest(name, arguments), 20000);
    const QJsonObject response = QJsonDocument::fromJson(answer.body).object();
    if (response.contains("error"))
        return {{"rpcError", response.value("error")}};
    return response.value("result").toObject();
}
