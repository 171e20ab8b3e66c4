#include "Orvane/mcp/MCPToolResult.h"

#include "Orvane/support/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

MCPToolResult MCPToolResult::success(QByteArray structured) {
    QByteArray out;
    out.reserve(2 * structured.size() + 96);
    JsonWriter writer(out);
    writer.beginObject();
    writer.key(QLatin1StringView("content"));
    writer.beginArray();
    writer.beginObject();
    writer.key(QLatin1StringView("text"));
    writer.stringOfUtf8(structured); // the structured object's own text, as one JSON string
    writer.key(QLatin1StringView("type"));
    writer.string(u"text");
    writer.endObject();
    writer.endArray();
    writer.key(QLatin1StringView("isError"));
    writer.boolean(false);
    writer.key(QLatin1StringView("structuredContent"));
    writer.raw(structured);
    writer.endObject();
    return MCPToolResult(std::move(out), false);
}

MCPToolResult MCPToolResult::success(const QJsonObject& structured) {
    return success(QJsonDocument(structured).toJson(QJsonDocument::Compact));
}

MCPToolResult MCPToolResult::error(const QString& code, const QString& message) {
    QByteArray out;
    JsonWriter writer(out);
    writer.beginObject();
    writer.key(QLatin1StringView("content"));
    writer.beginArray();
    writer.beginObject();
    writer.key(QLatin1StringView("text"));
    writer.string(message);
    writer.key(QLatin1StringView("type"));
    writer.string(u"text");
    writer.endObject();
    writer.endArray();
    writer.key(QLatin1StringView("isError"));
    writer.boolean(true);
    writer.key(QLatin1StringView("structuredContent"));
    writer.beginObject();
    writer.key(QLatin1StringView("error"));
    writer.beginObject();
    writer.key(QLatin1StringView("code"));
    writer.string(code);
    writer.key(QLatin1StringView("message"));
    writer.string(message);
    writer.endObject();
    writer.endObject();
    writer.endObject();
    return MCPToolResult(std::move(out), true);
}

MCPToolResult MCPToolResult::fromObject(const QJsonObject& result) {
    return MCPToolResult(QJsonDocument(result).toJson(QJsonDocument::Compact),
                         result.value(QLatin1StringView("isError")).toBool());
}

QJsonObject MCPToolResult::toObject() const {
    return QJsonDocument::fromJson(json_).object();
}
