#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// A tool's answer, written once as the JSON of the MCP tool result object
//   {"content":[{"text":…,"type":"text"}],"isError":…,"structuredContent":…}
// exactly as QJsonDocument::Compact would write that object. The endpoint puts these bytes into
// the response body as they are: a thousand tabs are written once, not built as QJsonObjects
// and serialised twice.
class MCPToolResult {
public:
    // Success: `structured` is the structured object as compact JSON (keys sorted, as
    // JsonWriter or QJsonDocument write it); the text part mirrors it.
    static MCPToolResult success(QByteArray structured);
    static MCPToolResult success(const QJsonObject& structured);
    // Failure: {"error": {"code", "message"}}, the text part being the message.
    static MCPToolResult error(const QString& code, const QString& message);
    // A result object built whole (catalogues that build their answers as objects).
    static MCPToolResult fromObject(const QJsonObject& result);

    bool isError() const { return isError_; }
    const QByteArray& json() const { return json_; }
    // The result object read back (tests, analytics of other catalogues).
    QJsonObject toObject() const;

private:
    MCPToolResult(QByteArray json, bool isError)
        : json_(std::move(json))
        , isError_(isError) {}

    QByteArray json_;
    bool isError_ = false;
};
