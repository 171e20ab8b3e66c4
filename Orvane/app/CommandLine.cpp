#include "Orvane/app/CommandLine.h"

#include "Orvane/mcp/AgentSnippets.h"

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine line;
    QStringList words;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--help" || argument == u"-h") {
            line.action = Action::help;
            return line;
        }
        if (argument == u"--version" || argument == u"-v") {
            line.action = Action::version;
            return line;
        }
        if (argument == u"--show-panel") {
            line.showPanel = true;
        } else if (argument == u"--fixture" || argument.startsWith(u"--fixture=")) {
            const bool inline_ = argument.startsWith(u"--fixture=");
            if (!inline_ && i + 1 >= arguments.size()) {
                line.action = Action::usageError;
                line.error = QStringLiteral("--fixture needs a file");
                return line;
            }
            line.fixture = inline_ ? argument.mid(10) : arguments[++i];
        } else if (argument.startsWith(u'-')) {
            line.action = Action::usageError;
            line.error = QStringLiteral("unknown option %1").arg(argument);
            return line;
        } else {
            words << argument;
        }
    }
    if (words == QStringList{QStringLiteral("mcp"), QStringLiteral("token")}) {
        line.action = Action::mcpToken;
    } else if (words.size() >= 2 && words[0] == u"mcp" && words[1] == u"config") {
        const QString agents = AgentSnippets::agentNames().join(QStringLiteral(", "));
        line.action = Action::usageError;
        if (words.size() == 2)
            line.error = QStringLiteral("mcp config needs an agent: %1").arg(agents);
        else if (words.size() > 3)
            line.error = QStringLiteral("mcp config takes one agent: %1").arg(agents);
        else if (!AgentSnippets::agentNamed(words[2]))
            line.error =
                QStringLiteral("unknown agent \"%1\"; the agents are: %2").arg(words[2], agents);
        else {
            line.action = Action::mcpConfig;
            line.agent = words[2];
        }
    } else if (!words.isEmpty()) {
        line.action = Action::usageError;
        line.error = QStringLiteral("unknown command \"%1\"").arg(words.join(u' '));
    }
    return line;
}

QString CommandLine::helpText() {
    return QStringLiteral(
        "Usage: orvane [--fixture FILE] [--show-panel]\n"
        "       orvane mcp token\n"
        "       orvane mcp config <agent>\n"
        "\n"
        "Orvane lists the open tabs of your running browsers in a panel: press the hotkey\n"
        "(Ctrl+Alt+Space unless changed in Settings), type to filter, press Return to\n"
        "switch.\n"
        "Only one Orvane runs per session; starting it again shows or hides its panel.\n"
        "\n"
        "Options:\n"
        "  --show-panel    do what the hotkey does: show the panel, or move the selection\n"
        "                  when it is visible (bind this to a key where the hotkey cannot\n"
        "                  work, e.g. GNOME or KDE on Wayland)\n"
        "  --fixture FILE  run on the in-memory browsers of a fixture file (demos, tests)\n"
        "  -h, --help      show this help\n"
        "  -v, --version   show the version\n"
        "\n"
        "Commands:\n"
        "  mcp token       print the MCP server's bearer token of the running Orvane\n"
        "  mcp config <agent>\n"
        "                  print the connection snippet for an AI agent, with the running\n"
        "                  Orvane's port and token, as the settings window shows it; the\n"
        "                  agents are claude-code, cursor, claude-desktop, codex, grok\n");
}
