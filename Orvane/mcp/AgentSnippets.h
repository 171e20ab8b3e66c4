#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The ready-made connection snippets for the AI agents Orvane knows, for one port and token.
// Plain text templates: the settings pane and `orvane mcp config <agent>` both print these, so
// what a user pastes from either place is the same bytes.
class UserDefaults;

class AgentSnippets {
public:
    enum class Agent { claudeCode, cursor, claudeDesktop, codex, grok };
    struct Entry {
        Agent agent;
        QString name;  // on the command line: "claude-code"
        QString title; // in the settings pane: "Claude Code"
    };

    static constexpr int defaultPort = 7340;
    static constexpr int minPort = 1024;
    static constexpr int maxPort = 65535;

    // The agents in the order the pane shows them.
    static const QList<Entry>& agents();
    static QStringList agentNames();
    static std::optional<Agent> agentNamed(const QString& name);
    // Ports outside 1024...65535 act as 7340, as they do for the server.
    static int effectivePort(int port);

    static constexpr const char* portKey = "mcpServerPort";

    // `token` empty: the snippets carry "<TOKEN>" in its place.
    AgentSnippets(int port, QString token);
    // For the port of the settings ("mcpServerPort", 7340 when none is stored): what the
    // settings pane shows and `orvane mcp config` prints.
    static AgentSnippets fromSettings(const UserDefaults& defaults, QString token);
    // The stored port as the settings hold it (maybe outside the range), 7340 when none.
    static int storedPort(const UserDefaults& defaults);

    QString endpointURL() const;
    QString snippetToken() const;
    // The first four characters and sixteen bullets; "—" without a token.
    QString maskedToken() const;

    QString claudeCodeSnippet() const;
    QString cursorSnippet() const;
    QString claudeDesktopSnippet() const;
    QString codexSnippet() const;
    QString grokSnippet() const;
    QString snippet(Agent agent) const;

    // The snippet for a command-line agent name, or none for a name not in agents().
    static std::optional<QString> snippet(const QString& agentName, int port, const QString& token);

private:
    int port_;
    QString token_;
};
