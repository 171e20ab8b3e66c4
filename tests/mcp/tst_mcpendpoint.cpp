// The MCP endpoint behind the real listener, over TCP on 127.0.0.1: the request-head check in
// its order, the content and protocol-version rules, and JSON-RPC dispatch.
#include "TestHttpClient.h"
#include "TinyCatalogue.h"

#include "Orvane/mcp/MCPEndpoint.h"
#include "Orvane/mcp/MCPHTTPServer.h"
#include "Orvane/mcp/MCPTokenStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>

namespace {
const QString token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

QByteArray request(const QByteArray& method, const QByteArray& path, QByteArrayList headers,
                   const QByteArray& body) {
    QByteArray bytes = method + " " + path + " HTTP/1.1\r\n";
    for (const QByteArray& header : headers)
        bytes += QByteArray(header).replace("$TOKEN", token.toLatin1()) + "\r\n";
    return bytes + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

const QByteArrayList goodHeaders = {"Host: 127.0.0.1:7340", "Authorization: Bearer $TOKEN",
                                    "Content-Type: application/json"};

QByteArray post(const QByteArray& body, QByteArrayList extraHeaders = {}) {
    return request("POST", "/mcp", goodHeaders + extraHeaders, body);
}

QJsonValue jsonBody(const HttpAnswer& answer) {
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
} // namespace

class TestMCPEndpoint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void headCheck_data();
    void headCheck();
    void messages_data();
    void messages();
    void initializeVersions_data();
    void initializeVersions();
    void toolCallArguments_data();
    void toolCallArguments();
    void notificationRunsNoTool();
    void slashesAreNotEscaped();
    void slowToolDoesNotHoldOthers();
    void regeneratedTokenRefusedAtOnce();
    void noTokenBeforeLoadRefusesAll();
    void unrepresentableObjectGivesEncodeError();
    void tokensMatch_data();
    void tokensMatch();

private:
    HttpAnswer send(const QByteArray& bytes) { return exchange(port_, bytes); }

    std::unique_ptr<MCPTokenStore> tokens_;
    TinyCatalogue tools_;
    std::unique_ptr<MCPEndpoint> endpoint_;
    std::unique_ptr<MCPHTTPServer> server_;
    quint16 port_ = 0;
};

void TestMCPEndpoint::initTestCase() {
    tokens_ = std::make_unique<MCPTokenStore>(nullptr, nullptr); // memory only
    QVERIFY(!QCoro::waitFor(tokens_->storeToken(token)));        // nothing to store it in
    QVERIFY(tokens_->keptInMemoryOnly());
    endpoint_ = std::make_unique<MCPEndpoint>(*tokens_, tools_);
    server_ = std::make_unique<MCPHTTPServer>(endpoint_->handlers());
    port_ = freePort();
    QVERIFY(!server_->start(port_));
    QTRY_COMPARE(server_->state(), MCPHTTPServer::State::running(port_));
}

void TestMCPEndpoint::headCheck_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<int>("status");

    const QByteArray auth = "Authorization: Bearer $TOKEN";
    const QByteArray json = "Content-Type: application/json";
    auto with = [&](QByteArray host, QByteArrayList more = {}) {
        return QByteArrayList{host, json} + more;
    };
    QTest::newRow("host with port")
        << QByteArray("POST") << QByteArray("/mcp") << with("Host: 127.0.0.1:7340", {auth}) << 200;
    QTest::newRow("host in capitals")
        << QByteArray("POST") << QByteArray("/mcp") << with("Host: LOCALHOST", {auth}) << 200;
    QTest::newRow("localhost, any port")
        << QByteArray("POST") << QByteArray("/mcp") << with("Host: localhost:1", {auth}) << 200;
    QTest::newRow("IPv6 loopback host")
        << QByteArray("POST") << QByteArray("/mcp") << with("Host: [::1]:7340", {auth}) << 403;
    QTest::newRow("other loopback host")
        << QByteArray("POST") << QByteArray("/mcp") << with("Host: 127.0.0.2", {auth}) << 403;
    QTest::newRow("no host") << QByteArray("POST") << QByteArray("/mcp")
                             << QByteArrayList{json, auth} << 403;
    QTest::newRow("bad host on a wrong path, no token")
        << QByteArray("GET") << QByteArray("/") << with("Host: example.com") << 403;
    QTest::newRow("origin of another site")
        << QByteArray("POST") << QByteArray("/mcp")
        << with("Host: 127.0.0.1", {auth, "Origin: https://evil.example"}) << 403;
    QTest::newRow("origin null") << QByteArray("POST") << QByteArray("/mcp")
                                 << with("Host: 127.0.0.1", {auth, "Origin: null"}) << 403;
    QTest::newRow("origin of localhost, any scheme and port")
        << QByteArray("POST") << QByteArray("/mcp")
        << with("Host: 127.0.0.1", {auth, "Origin: chrome-extension://localhost:9"}) << 200;
    QTest::newRow("root path, no token")
        << QByteArray("POST") << QByteArray("/") << with("Host: 127.0.0.1") << 404;
    QTest::newRow("trailing slash")
        << QByteArray("POST") << QByteArray("/mcp/") << with("Host: 127.0.0.1", {auth}) << 404;
    QTest::newRow("GET, no token")
        << QByteArray("GET") << QByteArray("/mcp") << with("Host: 127.0.0.1") << 405;
    QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray("/mcp")
                            << with("Host: 127.0.0.1", {auth}) << 405;
    QTest::newRow("no token") << QByteArray("POST") << QByteArray("/mcp") << with("Host: 127.0.0.1")
                              << 401;
    QTest::newRow("other scheme") << QByteArray("POST") << QByteArray("/mcp")
                                  << with("Host: 127.0.0.1", {"Authorization: Basic $TOKEN"})
                                  << 401;
    QTest::newRow("scheme in lower case")
        << QByteArray("POST") << QByteArray("/mcp")
        << with("Host: 127.0.0.1", {"Authorization: bearer $TOKEN"}) << 200;
    QTest::newRow("scheme in capitals, blanks after the token")
        << QByteArray("POST") << QByteArray("/mcp")
        << with("Host: 127.0.0.1", {"Authorization: BEARER $TOKEN \t "}) << 200;
    QTest::newRow("empty token") << QByteArray("POST") << QByteArray("/mcp")
                                 << with("Host: 127.0.0.1", {"Authorization: Bearer "}) << 401;
    QTest::newRow("one character different")
        << QByteArray("POST") << QByteArray("/mcp")
        << with("Host: 127.0.0.1", {"Authorization: Bearer " + token.left(63).toLatin1() + "0"})
        << 401;
    QTest::newRow("one character longer")
        << QByteArray("POST") << QByteArray("/mcp")
        << with("Host: 127.0.0.1", {"Authorization: Bearer $TOKEN0"}) << 401;
}

void TestMCPEndpoint::headCheck() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArrayList, headers);
    QFETCH(int, status);
    const HttpAnswer answer = send(request(method, path, headers, ping));
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.headers.value("allow"), status == 405 ? QString("POST") : QString());
    QCOMPARE(answer.headers.value("www-authenticate"),
             status == 401 ? QString("Bearer realm=\"Orvane\"") : QString());
    if (status != 200)
        QCOMPARE(answer.body, QByteArray());
}

void TestMCPEndpoint::messages_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer"); // the JSON answer, or empty for none

    const QByteArrayList none;
    auto error = [](const char* id, int code, const char* message) {
        return QByteArray(R"({"error":{"code":)") + QByteArray::number(code) + R"(,"message":")" +
               message + R"("},"id":)" + id + R"(,"jsonrpc":"2.0"})";
    };
    auto result = [](const char* id, const char* result) {
        return QByteArray(R"({"id":)") + id + R"(,"jsonrpc":"2.0","result":)" + result + "}";
    };

    QTest::newRow("ping") << ping << none << 200 << result("1", "{}");
    QTest::newRow("content type with charset")
        << ping << QByteArrayList{"Content-Type: Application/JSON ; charset=utf-8"} << 200
        << result("1", "{}");
    QTest::newRow("other content type")
        << ping << QByteArrayList{"Content-Type: text/plain"} << 415 << QByteArray();
    QTest::newRow("no content type")
        << ping << QByteArrayList{"Content-Type:"} << 415 << QByteArray();
    QTest::newRow("not JSON") << QByteArray("{") << none << 400
                              << error("null", -32700, "Parse error");
    QTest::newRow("empty body") << QByteArray() << none << 400
                                << error("null", -32700, "Parse error");
    QTest::newRow("bare number") << QByteArray("3") << none << 400
                                 << error("null", -32700, "Parse error");
    QTest::newRow("batch") << "[" + ping + "]" << none << 400
                           << error("null", -32600, "Batch requests are not supported");
    QTest::newRow("unsupported protocol version")
        << QByteArray(R"({"jsonrpc":"2.0","id":"a","method":"ping"})")
        << QByteArrayList{"MCP-Protocol-Version:  1999-01-01 "} << 400
        << error(R"("a")", -32600, "Unsupported MCP-Protocol-Version: 1999-01-01");
    QTest::newRow("unsupported protocol version, notification")
        << QByteArray(R"({"jsonrpc":"2.0","method":"notifications/initialized"})")
        << QByteArrayList{"MCP-Protocol-Version: 2024-11-05"} << 400
        << error("null", -32600, "Unsupported MCP-Protocol-Version: 2024-11-05");
    QTest::newRow("unsupported protocol version, message without a method")
        << QByteArray(R"({"jsonrpc":"2.0","id":4,"result":{}})")
        << QByteArrayList{"MCP-Protocol-Version: x"} << 400
        << error("4", -32600, "Unsupported MCP-Protocol-Version: x");
    QTest::newRow("older supported protocol version")
        << ping << QByteArrayList{"MCP-Protocol-Version: 2025-06-18"} << 200 << result("1", "{}");
    QTest::newRow("server/discover exempt from the version, with id")
        << QByteArray(R"({"jsonrpc":"2.0","id":2,"method":"server/discover"})")
        << QByteArrayList{"MCP-Protocol-Version: x"} << 400 << QByteArray();
    QTest::newRow("server/discover without id")
        << QByteArray(R"({"jsonrpc":"2.0","method":"server/discover"})") << none << 202
        << QByteArray();
    QTest::newRow("string id") << QByteArray(R"({"jsonrpc":"2.0","id":"x/1","method":"ping"})")
                               << none << 200 << result(R"("x/1")", "{}");
    QTest::newRow("id 3.0 echoed") << QByteArray(R"({"jsonrpc":"2.0","id":3.0,"method":"ping"})")
                                   << none << 200 << result("3", "{}");
    QTest::newRow("negative id") << QByteArray(R"({"jsonrpc":"2.0","id":-7,"method":"ping"})")
                                 << none << 200 << result("-7", "{}");
    for (const char* id : {"1.5", "true", "null", "{}", "[1]"})
        QTest::addRow("id %s refused", id)
            << QByteArray(R"({"jsonrpc":"2.0","method":"ping","id":)") + id + "}" << none << 200
            << error("null", -32600, "id must be a string or an integer");
    QTest::newRow("notification") << QByteArray(R"({"jsonrpc":"2.0","method":"ping"})") << none
                                  << 202 << QByteArray();
    QTest::newRow("client answer with result")
        << QByteArray(R"({"jsonrpc":"2.0","id":9,"result":{}})") << none << 202 << QByteArray();
    QTest::newRow("client answer with error")
        << QByteArray(R"({"jsonrpc":"2.0","id":9,"error":{"code":1,"message":"no"}})") << none
        << 202 << QByteArray();
    QTest::newRow("no method") << QByteArray(R"({"jsonrpc":"2.0","id":9})") << none << 200
                               << error("9", -32600, "Missing method");
    QTest::newRow("method not a text") << QByteArray(R"({"jsonrpc":"2.0","id":9,"method":5})")
                                       << none << 200 << error("9", -32600, "Missing method");
    QTest::newRow("wrong jsonrpc")
        << QByteArray(R"({"jsonrpc":"1.0","id":9,"method":"ping"})") << none << 200
        << error("9", -32600, R"(jsonrpc must be \"2.0\")");
    QTest::newRow("no jsonrpc, notification")
        << QByteArray(R"({"method":"ping"})") << none << 202 << QByteArray();
    QTest::newRow("params an array")
        << QByteArray(R"({"jsonrpc":"2.0","id":9,"method":"ping","params":[]})") << none << 200
        << error("9", -32602, "params must be an object");
    QTest::newRow("params null") << QByteArray(
                                        R"({"jsonrpc":"2.0","id":9,"method":"ping","params":null})")
                                 << none << 200 << error("9", -32602, "params must be an object");
    QTest::newRow("unknown method")
        << QByteArray(R"({"jsonrpc":"2.0","id":9,"method":"resources/list"})") << none << 200
        << error("9", -32601, "Method not found: resources/list");
    QTest::newRow("tools/list")
        << QByteArray(R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})") << none << 200
        << result("9", R"({"tools":[{"description":"Answers its arguments","inputSchema":)"
                       R"({"type":"object"},"name":"echo"},{"description":"Answers when let )"
                       R"(through","inputSchema":{"type":"object"},"name":"slow"}]})");
    QTest::newRow("unknown tool")
        << QByteArray(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"nope"}})")
        << none << 200 << error("9", -32602, "Unknown tool: nope");
    QTest::newRow("empty tool name")
        << QByteArray(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":""}})")
        << none << 200 << error("9", -32602, "Missing tool name");
    QTest::newRow("no params for tools/call")
        << QByteArray(R"({"jsonrpc":"2.0","id":9,"method":"tools/call"})") << none << 200
        << error("9", -32602, "Missing tool name");
}

void TestMCPEndpoint::messages() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, headers);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    // a later header line of the same name replaces the default one
    const HttpAnswer reply = send(post(body, headers));
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, answer);
    QCOMPARE(reply.headers.value("content-type"),
             answer.isEmpty() ? QString() : QString("application/json"));
}

void TestMCPEndpoint::initializeVersions_data() {
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("version");
    QTest::newRow("asks for 2025-06-18")
        << QByteArray(R"({"protocolVersion":"2025-06-18"})") << "2025-06-18";
    QTest::newRow("asks for 2025-11-25")
        << QByteArray(R"({"protocolVersion":"2025-11-25"})") << "2025-11-25";
    QTest::newRow("asks for another")
        << QByteArray(R"({"protocolVersion":"2024-11-05"})") << "2025-11-25";
    QTest::newRow("asks for none") << QByteArray("{}") << "2025-11-25";
}

void TestMCPEndpoint::initializeVersions() {
    QFETCH(QByteArray, params);
    QFETCH(QString, version);
    // served even with a protocol-version header we do not support
    const HttpAnswer answer =
        send(post(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":)" + params + "}",
                  {"MCP-Protocol-Version: 1999-01-01"}));
    QCOMPARE(answer.status, 200);
    const QJsonObject result = jsonBody(answer).toObject().value("result").toObject();
    QCOMPARE(result.value("protocolVersion").toString(), version);
    QCOMPARE(result.value("capabilities").toObject(),
             (QJsonObject{{"tools", QJsonObject{{"listChanged", false}}}}));
    QCOMPARE(result.value("serverInfo").toObject(),
             (QJsonObject{{"name", "orvane"}, {"title", "Orvane"}, {"version", ORVANE_VERSION}}));
    QCOMPARE(result.value("instructions").toString(),
             QString("Tab ids are valid while Orvane is running; call list_tabs/search_tabs before "
                     "activate_tab or close_tab; close_tab closes a tab permanently."));
}

void TestMCPEndpoint::toolCallArguments_data() {
    QTest::addColumn<QByteArray>("arguments"); // the "arguments" member, or empty for none
    QTest::addColumn<QJsonObject>("received");
    QTest::newRow("object") << QByteArray(R"({"query":"a b","limit":3})")
                            << QJsonObject{{"query", "a b"}, {"limit", 3}};
    QTest::newRow("array") << QByteArray(R"(["x"])") << QJsonObject{};
    QTest::newRow("text") << QByteArray(R"("x")") << QJsonObject{};
    QTest::newRow("null") << QByteArray("null") << QJsonObject{};
    QTest::newRow("absent") << QByteArray() << QJsonObject{};
}

void TestMCPEndpoint::toolCallArguments() {
    QFETCH(QByteArray, arguments);
    QFETCH(QJsonObject, received);
    tools_.calls.clear();
    const QByteArray params = arguments.isEmpty()
                                  ? QByteArray(R"({"name":"echo"})")
                                  : R"({"name":"echo","arguments":)" + arguments + "}";
    const HttpAnswer answer =
        send(post(R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":)" + params + "}"));
    QCOMPARE(answer.status, 200);
    QCOMPARE(tools_.calls.size(), 1);
    QCOMPARE(tools_.calls.first().first, QString("echo"));
    QCOMPARE(tools_.calls.first().second, received);
    const QJsonObject reply = jsonBody(answer).toObject();
    QCOMPARE(reply.value("id").toString(), QString("c"));
    QCOMPARE(
        reply.value("result").toObject().value("structuredContent").toObject().value("arguments"),
        QJsonValue(received));
}

void TestMCPEndpoint::notificationRunsNoTool() {
    tools_.calls.clear();
    const HttpAnswer answer = send(
        post(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"echo","arguments":{}}})"));
    QCOMPARE(answer.status, 202);
    QCOMPARE(answer.body, QByteArray());
    QCOMPARE(answer.headers.value("content-length"), QString("0"));
    QCOMPARE(tools_.calls.size(), 0);
}

void TestMCPEndpoint::slashesAreNotEscaped() {
    const HttpAnswer answer = send(post(
        R"({"jsonrpc":"2.0","id":"a/b","method":"tools/call","params":{"name":"echo","arguments":{"u":"c/d"}}})"));
    QCOMPARE(answer.status, 200);
    QVERIFY2(answer.body.contains("\"link\":\"https://example.com/a/b\""), answer.body);
    QVERIFY(answer.body.contains(R"("id":"a/b")"));
    QVERIFY(answer.body.contains(R"("u":"c/d")"));
    QVERIFY(!answer.body.contains("\\/"));
}

void TestMCPEndpoint::slowToolDoesNotHoldOthers() {
    tools_.slowGate.hold();
    TestHttpClient slow(port_);
    QVERIFY(slow.waitConnected());
    slow.send(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})"));
    QTRY_COMPARE(tools_.slowGate.arrived(), 1);
    // served while the slow tool is still suspended
    QCOMPARE(send(post(ping)).status, 200);
    QVERIFY(!slow.isClosed());
    tools_.slowGate.open();
    QVERIFY(slow.waitClosed());
    QCOMPARE(
        jsonBody(slow.answer()).toObject().value("result").toObject().value("structuredContent"),
        QJsonValue(QJsonObject{{"slept", true}}));
}

void TestMCPEndpoint::regeneratedTokenRefusedAtOnce() {
    const QString fresh = MCPTokenStore::generateToken();
    QCoro::waitFor(tokens_->storeToken(fresh));
    QCOMPARE(send(post(ping)).status, 401); // the old token
    QCOMPARE(send(request("POST", "/mcp",
                          {"Host: 127.0.0.1", "Authorization: Bearer " + fresh.toLatin1(),
                           "Content-Type: application/json"},
                          ping))
                 .status,
             200);
    QCoro::waitFor(tokens_->storeToken(token));
    QCOMPARE(send(post(ping)).status, 200);
}

void TestMCPEndpoint::noTokenBeforeLoadRefusesAll() {
    MCPTokenStore unloaded(nullptr, nullptr);
    MCPEndpoint endpoint(unloaded, tools_);
    const std::optional<MCPHTTPResponse> refusal = endpoint.validateRequest(
        "POST", "/mcp", {{"host", "127.0.0.1"}, {"authorization", "Bearer "}});
    QVERIFY(refusal);
    QCOMPARE(refusal->status, 401);
}

void TestMCPEndpoint::unrepresentableObjectGivesEncodeError() {
    const QByteArray encoded = MCPEndpoint::encodeResponse(
        MCPEndpoint::makeResultResponse(1, QJsonObject{{"value", QJsonArray{std::nan("")}}}));
    QCOMPARE(encoded,
             QByteArray(R"({"error":{"code":-32603,"message":"Failed to encode response"},)"
                        R"("id":null,"jsonrpc":"2.0"})"));
}

void TestMCPEndpoint::tokensMatch_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("match");
    QTest::newRow("same") << token << token << true;
    QTest::newRow("last differs") << token << token.left(63) + "0" << false;
    QTest::newRow("first differs") << token << "1" + token.mid(1) << false;
    QTest::newRow("prefix") << token << token.left(10) << false;
    QTest::newRow("both empty") << ""
                                << "" << true;
    QTest::newRow("non-ASCII, same length in characters") << "\u00e9"
                                                          << "ab" << false;
}

void TestMCPEndpoint::tokensMatch() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QTEST(MCPEndpoint::tokensMatch(a, b), "match");
}

QTEST_GUILESS_MAIN(TestMCPEndpoint)
#include "tst_mcpendpoint.moc"
