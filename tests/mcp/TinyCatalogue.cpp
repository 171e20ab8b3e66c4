#include "TinyCatalogue.h"

namespace {
MCPToolResult toolResult(const QJsonObject& structured) {
    return MCPToolResult::fromObject(
        QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "done"}}}},
                    {"structuredContent", structured},
                    {"isError", false}});
}

QJsonObject tool(const QString& name, const QString& description) {
    return QJsonObject{{"name", name},
                       {"description", description},
                       {"inputSchema", QJsonObject{{"type", "object"}}}};
}
} // namespace

QJsonArray TinyCatalogue::toolDefinitions() const {
    return QJsonArray{tool("echo", "Answers its arguments"),
                      tool("slow", "Answers when let through")};
}

QCoro::Task<std::optional<MCPToolResult>> TinyCatalogue::callTool(QString name,
                                                                  QJsonObject arguments) {
    calls.append({name, arguments});
    if (name == "echo")
        co_return toolResult(
            QJsonObject{{"arguments", arguments}, {"link", "https://example.com/a/b"}});
    if (name == "slow") {
        co_await slowGate.pass();
        co_return toolResult(QJsonObject{{"slept", true}});
    }
    co_return std::nullopt;
}
