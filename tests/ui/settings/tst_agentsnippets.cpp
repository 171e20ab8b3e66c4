#include "Orvane/mcp/AgentSnippets.h"

#include <QTest>

// The snippets are pasted into other programs' configuration: every byte counts.
class TestAgentSnippets : public QObject {
    Q_OBJECT
private slots:
    void snippets_data();
    void snippets();
    void unknownAgentHasNoSnippet();
    void maskedToken_data();
    void maskedToken();
    void portsOutsideTheRangeActAsTheDefault_data();
    void portsOutsideTheRangeActAsTheDefault();
};

namespace {
const QString token =
    QStringLiteral("3f9a0c1d2e4b5a6978695a4b3c2d1e0f00112233445566778899aabbccddeeff");
}

void TestAgentSnippets::snippets_data() {
    QTest::addColumn<QString>("agent");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");

    const QString t = token;
    QTest::newRow("claude-code 7340 token")
        << "claude-code" << 7340 << t
        << (R"(claude mcp add --transport http orvane http://127.0.0.1:7340/mcp --header "Authorization: Bearer )" +
            t + R"(")");
    QTest::newRow("claude-code 7340 no token")
        << "claude-code" << 7340 << QString()
        << R"(claude mcp add --transport http orvane http://127.0.0.1:7340/mcp --header "Authorization: Bearer <TOKEN>")";
    QTest::newRow("claude-code 8080 token")
        << "claude-code" << 8080 << t
        << (R"(claude mcp add --transport http orvane http://127.0.0.1:8080/mcp --header "Authorization: Bearer )" +
            t + R"(")");
    QTest::newRow("cursor 7340 token")
        << "cursor" << 7340 << t
        << (R"({"mcpServers":{"orvane":{"url":"http://127.0.0.1:7340/mcp","headers":{"Authorization":"Bearer )" +
            t + R"("}}}})");
    QTest::newRow("cursor 8080 no token")
        << "cursor" << 8080 << QString()
        << R"({"mcpServers":{"orvane":{"url":"http://127.0.0.1:8080/mcp","headers":{"Authorization":"Bearer <TOKEN>"}}}})";
    QTest::newRow("claude-desktop 7340 token")
        << "claude-desktop" << 7340 << t
        << (R"({"mcpServers":{"orvane":{"command":"npx","args":["-y","mcp-remote","http://127.0.0.1:7340/mcp","--allow-http","--header","Authorization: Bearer )" +
            t + R"("]}}})");
    QTest::newRow("claude-desktop 8080 no token")
        << "claude-desktop" << 8080 << QString()
        << R"({"mcpServers":{"orvane":{"command":"npx","args":["-y","mcp-remote","http://127.0.0.1:8080/mcp","--allow-http","--header","Authorization: Bearer <TOKEN>"]}}})";
    QTest::newRow("codex 7340 token")
        << "codex" << 7340 << t
        << ("[mcp_servers.orvane]\nurl = \"http://127.0.0.1:7340/mcp\"\nhttp_headers = { "
            "Authorization = \"Bearer " +
            t + "\" }");
    QTest::newRow("codex 8080 no token")
        << "codex" << 8080 << QString()
        << "[mcp_servers.orvane]\nurl = \"http://127.0.0.1:8080/mcp\"\nhttp_headers = { "
           "Authorization = \"Bearer <TOKEN>\" }";
    QTest::newRow("grok 7340 token")
        << "grok" << 7340 << t
        << (R"(grok mcp add orvane http://127.0.0.1:7340/mcp --header "Authorization: Bearer )" +
            t + R"(")");
    QTest::newRow("grok 8080 no token")
        << "grok" << 8080 << QString()
        << R"(grok mcp add orvane http://127.0.0.1:8080/mcp --header "Authorization: Bearer <TOKEN>")";
}

void TestAgentSnippets::snippets() {
    QFETCH(QString, agent);
    QFETCH(int, port);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    const std::optional<QString> snippet = AgentSnippets::snippet(agent, port, token);
    QVERIFY(snippet);
    QCOMPARE(snippet->toUtf8(), expected.toUtf8());
}

void TestAgentSnippets::unknownAgentHasNoSnippet() {
    QVERIFY(!AgentSnippets::snippet(QStringLiteral("Claude-Code"), 7340, token));
    QVERIFY(!AgentSnippets::snippet(QString(), 7340, token));
    QCOMPARE(AgentSnippets::agentNames(),
             QStringList({"claude-code", "cursor", "claude-desktop", "codex", "grok"}));
}

void TestAgentSnippets::maskedToken_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("masked");
    QTest::newRow("stored") << token << QString::fromUtf8("3f9a••••••••••••••••");
    QTest::newRow("none") << QString() << QString::fromUtf8("—");
}

void TestAgentSnippets::maskedToken() {
    QFETCH(QString, token);
    QFETCH(QString, masked);
    QCOMPARE(AgentSnippets(7340, token).maskedToken(), masked);
}

void TestAgentSnippets::portsOutsideTheRangeActAsTheDefault_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("80") << 80 << "http://127.0.0.1:7340/mcp";
    QTest::newRow("1023") << 1023 << "http://127.0.0.1:7340/mcp";
    QTest::newRow("1024") << 1024 << "http://127.0.0.1:1024/mcp";
    QTest::newRow("65535") << 65535 << "http://127.0.0.1:65535/mcp";
    QTest::newRow("65536") << 65536 << "http://127.0.0.1:7340/mcp";
}

void TestAgentSnippets::portsOutsideTheRangeActAsTheDefault() {
    QFETCH(int, stored);
    QFETCH(QString, endpoint);
    QCOMPARE(AgentSnippets(stored, token).endpointURL(), endpoint);
}

QTEST_GUILESS_MAIN(TestAgentSnippets)
#include "tst_agentsnippets.moc"
