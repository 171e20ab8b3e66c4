#include "Orvane/mcp/AgentSnippets.h"

#include "Orvane/platform/UserDefaults.h"

const QList<AgentSnippets::Entry>& AgentSnippets::agents() {
    static const QList<Entry> table = {
        {Agent::claudeCode, QStringLiteral("claude-code"), QStringLiteral("Claude Code")},
        {Agent::cursor, QStringLiteral("cursor"), QStringLiteral("Cursor (~/.cursor/mcp.json)")},
        {Agent::claudeDesktop, QStringLiteral("claude-desktop"),
         QStringLiteral("Claude Desktop (claude_desktop_config.json)")},
        {Agent::codex, QStringLiteral("codex"), QStringLiteral("Codex CLI (~/.codex/config.toml)")},
        {Agent::grok, QStringLiteral("grok"), QStringLiteral("Grok CLI")},
    };
    return table;
}

QStringList AgentSnippets::agentNames() {
    QStringList names;
    for (const Entry& entry : agents())
        names << entry.name;
    return names;
}

std::optional<AgentSnippets::Agent> AgentSnippets::agentNamed(const QString& name) {
    for (const Entry& entry : agents()) {
        if (entry.name == name)
            return entry.agent;
    }
    return std::nullopt;
}

int AgentSnippets::effectivePort(int port) {
    return port >= minPort && port <= maxPort ? port : defaultPort;
}

AgentSnippets::AgentSnippets(int port, QString token)
    : port_(effectivePort(port))
    , token_(std::move(token)) {}

AgentSnippets AgentSnippets::fromSettings(const UserDefaults& defaults, QString token) {
    return AgentSnippets(storedPort(defaults), std::move(token));
}

int AgentSnippets::storedPort(const UserDefaults& defaults) {
    const QVariant stored = defaults.value(QLatin1String(portKey));
    return stored.isValid() ? stored.toInt() : defaultPort;
}

QString AgentSnippets::endpointURL() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port_) + QStringLiteral("/mcp");
}

QString AgentSnippets::snippetToken() const {
    return token_.isEmpty() ? QStringLiteral("<TOKEN>") : token_;
}

QString AgentSnippets::maskedToken() const {
    if (token_.isEmpty())
        return QString(QChar(0x2014));
    return token_.left(4) + QString(16, QChar(0x2022));
}

QString AgentSnippets::claudeCodeSnippet() const {
    return QStringLiteral("claude mcp add --transport http orvane ") + endpointURL() +
           QStringLiteral(" --header \"Authorization: Bearer ") + snippetToken() +
           QStringLiteral("\"");
}

QString AgentSnippets::cursorSnippet() const {
    return QStringLiteral("{\"mcpServers\":{\"orvane\":{\"url\":\"") + endpointURL() +
           QStringLiteral("\",\"headers\":{\"Authorization\":\"Bearer ") + snippetToken() +
           QStringLiteral("\"}}}}");
}

QString AgentSnippets::claudeDesktopSnippet() const {
    return QStringLiteral("{\"mcpServers\":{\"orvane\":{\"command\":\"npx\",\"args\":[\"-y\",\"mcp-"
                          "remote\",\"") +
           endpointURL() +
           QStringLiteral("\",\"--allow-http\",\"--header\",\"Authorization: Bearer ") +
           snippetToken() + QStringLiteral("\"]}}}");
}

QString AgentSnippets::codexSnippet() const {
    return QStringLiteral("[mcp_servers.orvane]\nurl = \"") + endpointURL() +
           QStringLiteral("\"\nhttp_headers = { Authorization = \"Bearer ") + snippetToken() +
           QStringLiteral("\" }");
}

QString AgentSnippets::grokSnippet() const {
    return QStringLiteral("grok mcp add orvane ") + endpointURL() +
           QStringLiteral(" --header \"Authorization: Bearer ") + snippetToken() +
           QStringLiteral("\"");
}

QString AgentSnippets::snippet(Agent agent) const {
    switch (agent) {
    case Agent::claudeCode:
        return claudeCodeSnippet();
    case Agent::cursor:
        return cursorSnippet();
    case Agent::claudeDesktop:
        return claudeDesktopSnippet();
    case Agent::codex:
        return codexSnippet();
    case Agent::grok:
        return grokSnippet();
    }
    return {};
}

std::optional<QString> AgentSnippets::snippet(const QString& agentName, int port,
                                              const QString& token) {
    const std::optional<Agent> agent = agentNamed(agentName);
    if (!agent)
        return std::nullopt;
    return AgentSnippets(port, token).snippet(*agent);
}
