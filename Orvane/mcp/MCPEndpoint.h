#pragma once

#include "Orvane/mcp/MCPHTTPMessage.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

class MCPTokenStore;
class MCPToolCatalogue;

// Turns HTTP requests into MCP (JSON-RPC 2.0) traffic: the request-head check (Host, Origin,
// path, method, bearer token), the router handed to the listener, and the dispatcher of
// "initialize", "ping", "tools/list" and "tools/call". No sessions: every request with a valid
// token is served. Lives on the main thread.
class MCPEndpoint {
public:
    struct DispatchResult {
        enum class Kind { response, noResponse, discoveryNotSupported };
        Kind kind = Kind::noResponse;
        QJsonObject response;
        // The response already written (a tool's answer, written once): used instead of
        // `response` when not empty.
        QByteArray body;
        // The response object, whichever way it is held.
        QJsonObject responseObject() const;
    };

    static const QStringList allowedHosts;
    static const QStringList supportedProtocolVersions; // the first is the default

    // `version` is what "initialize" reports as the server's version.
    MCPEndpoint(MCPTokenStore& tokens, MCPToolCatalogue& tools,
                QString version = applicationVersion());

    // The refusal of a request head, or none to go on.
    std::optional<MCPHTTPResponse> validateRequest(const QString& method, const QString& path,
                                                   const MCPHTTPHeaders& headers) const;
    QCoro::Task<MCPHTTPResponse> handleHTTPRequest(MCPHTTPRequest request);
    QCoro::Task<DispatchResult> handleMessage(QJsonObject message);

    // The head check and the router, for the listener; this endpoint must outlive it.
    MCPHTTPHandlers handlers();

    static QString applicationVersion();
    static QJsonObject initializeResult(const QJsonObject& params, const QString& version);
    static QJsonObject makeResultResponse(const QJsonValue& id, const QJsonObject& result);
    static QJsonObject makeErrorResponse(const QJsonValue& id, int code, const QString& message);
    // {"id":…,"jsonrpc":"2.0","result":…} around a result already written as JSON.
    static QByteArray resultResponseBody(const QJsonValue& id, QByteArrayView resultJson);
    // Slashes are written as they are; an object that JSON cannot carry becomes the -32603 error.
    static QByteArray encodeResponse(const QJsonObject& object);
    static bool isValidRequestId(const QJsonValue& value);
    // Takes as long for every pair of equal-length texts, wherever they differ.
    static bool tokensMatch(const QString& a, const QString& b);

private:
    MCPTokenStore& tokens_;
    MCPToolCatalogue& tools_;
    QString version_;
};
