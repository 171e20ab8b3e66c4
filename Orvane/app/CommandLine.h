#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What `orvane` was asked to do, in the manner of desktop utilities:
//   orvane [--fixture FILE] [--show-panel]    run, or make the running Orvane react
//   orvane mcp token                          print the running Orvane's MCP token
//   orvane mcp config <agent>                 print the agent's connection snippet
//   orvane --help | --version
struct CommandLine {
    enum class Action { run, help, version, mcpToken, mcpConfig, usageError };

    Action action = Action::run;
    bool showPanel = false;         // do what the hotkey does
    std::optional<QString> fixture; // in-memory browsers of a fixture file
    QString agent;                  // mcpConfig: one of AgentSnippets::agentNames()
    QString error;                  // usageError

    static CommandLine parse(const QStringList& arguments);
    static QString helpText();
};
