#include "Orvane/mcp/MCPToolResult.h"

#include "Orvane/support/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// {"content":[{"text":…,"type":"text"}],"isError":…, up to the structured content's key, which
// the caller writes next (keys in sorted order, as QJsonObject keeps them)
template <typename WriteText>
void beginResult(JsonWriter& writer, WriteText writeText, bool isError) {
    writer.beginObject();
    writer.key(QLatin1StringView("content"));
    writer.beginArray();
    writer.beginObject();
    writer.key(QLatin1StringView("text"));
    writeText();
    writer.key(QLatin1StringView("type"));
    writer.string(u"text");
    writer.endObject();
    writer.endArray();
    writer.key(QLatin1StringView("isError"));
    writer.boolean(isError);
}
} // namespace

MCPToolResult MCPToolResult::success(QByteArray structured) {
    QByteArray out;
    out.reserve(2 * structured.size() + 96);
    JsonWriter writer(out);
    // the structured object's own text, as one JSON string
    beginResult(
        writer, [&] { writer.stringOfUtf8(structured); }, false);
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
    beginResult(
        writer, [&] { writer.string(message); }, true);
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
