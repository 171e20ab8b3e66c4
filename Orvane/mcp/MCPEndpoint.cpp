#include "Orvane/mcp/MCPEndpoint.h"

#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/mcp/MCPToolCatalogue.h"
#include "Orvane/support/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cmath>

namespace {
const QString jsonContentType = QStringLiteral("application/json");

MCPHTTPResponse jsonAnswer(int status, const QJsonObject& object) {
    return MCPHTTPResponse{status,
                           {{QStringLiteral("Content-Type"), jsonContentType}},
                           MCPEndpoint::encodeResponse(object)};
}

MCPHTTPResponse jsonError(const QJsonValue& id, int code, const QString& message) {
    return jsonAnswer(400, MCPEndpoint::makeErrorResponse(id, code, message));
}

MCPEndpoint::DispatchResult answer(QJsonObject response) {
    return {MCPEndpoint::DispatchResult::Kind::response, std::move(response)};
}

MCPEndpoint::DispatchResult noResponse() {
    return {MCPEndpoint::DispatchResult::Kind::noResponse, {}};
}

bool isRepresentable(const QJsonValue& value) {
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(),
                           [](const QJsonValue& item) { return isRepresentable(item); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(),
                           [](const QJsonValue& item) { return isRepresentable(item); });
    }
    return !value.isUndefined();
}
} // namespace

const QStringList MCPEndpoint::allowedHosts = {QStringLiteral("127.0.0.1"),
                                               QStringLiteral("localhost")};
const QStringList MCPEndpoint::supportedProtocolVersions = {QStringLiteral("2025-11-25"),
                                                            QStringLiteral("2025-06-18")};

MCPEndpoint::MCPEndpoint(MCPTokenStore& tokens, MCPToolCatalogue& tools, QString version)
    : tokens_(tokens)
    , tools_(tools)
    , version_(std::move(version)) {}

QString MCPEndpoint::applicationVersion() {
    return QStringLiteral(ORVANE_VERSION);
}

std::optional<MCPHTTPResponse> MCPEndpoint::validateRequest(const QString& method,
                                                            const QString& path,
                                                            const MCPHTTPHeaders& headers) const {
    // Host and Origin first: a web page reaching us by DNS rebinding learns nothing, not even
    // whether the path exists
    const auto host = headers.constFind(QStringLiteral("host"));
    if (host == headers.cend())
        return MCPHTTPResponse::withStatus(403);
    QString hostName = host->toLower();
    const qsizetype portColon = hostName.lastIndexOf(u':');
    if (portColon >= 0)
        hostName.truncate(portColon);
    if (!allowedHosts.contains(hostName))
        return MCPHTTPResponse::withStatus(403);

    const auto origin = headers.constFind(QStringLiteral("origin"));
    if (origin != headers.cend()) {
        const QUrl url(*origin, QUrl::StrictMode);
        const QString originHost = url.host().toLower();
        if (!url.isValid() || originHost.isEmpty() || !allowedHosts.contains(originHost))
            return MCPHTTPResponse::withStatus(403);
    }

    if (path != QStringLiteral("/mcp"))
        return MCPHTTPResponse::withStatus(404);
    if (method != QStringLiteral("POST"))
        return MCPHTTPResponse{405, {{QStringLiteral("Allow"), QStringLiteral("POST")}}, {}};

    const MCPHTTPResponse unauthorized{
        401, {{QStringLiteral("WWW-Authenticate"), QStringLiteral("Bearer realm=\"Orvane\"")}}, {}};
    const auto authorization = headers.constFind(QStringLiteral("authorization"));
    if (authorization == headers.cend() ||
        !authorization->toLower().startsWith(QStringLiteral("bearer ")))
        return unauthorized;
    const QString presented = trimmedBlanks(QStringView(*authorization).sliced(7));
    // read for every request: a regenerated token is in force at once
    const QString current = tokens_.currentToken();
    if (current.isEmpty() || !tokensMatch(presented, current))
        return unauthorized;
    return std::nullopt;
}

QCoro::Task<MCPHTTPResponse> MCPEndpoint::handleHTTPRequest(MCPHTTPRequest request) {
    if (std::optional<MCPHTTPResponse> refusal =
            validateRequest(request.method, request.path, request.headers))
        co_return *refusal;

    const QString contentType = request.headers.value(QStringLiteral("content-type"));
    const QString mediaType =
        trimmedBlanks(QStringView(contentType)
                          .left(contentType.indexOf(u';') < 0 ? contentType.size()
                                                              : contentType.indexOf(u';')))
            .toLower();
    if (mediaType != jsonContentType)
        co_return MCPHTTPResponse::withStatus(415);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    const QJsonValue null(QJsonValue::Null);
    if (parseError.error != QJsonParseError::NoError ||
        (!document.isObject() && !document.isArray()))
        co_return jsonError(null, -32700, QStringLiteral("Parse error"));
    if (document.isArray())
        co_return jsonError(null, -32600, QStringLiteral("Batch requests are not supported"));
    const QJsonObject message = document.object();

    const QJsonValue method = message.value(QStringLiteral("method"));
    const bool exempt = method == QJsonValue(QStringLiteral("initialize")) ||
                        method == QJsonValue(QStringLiteral("server/discover"));
    const auto versionHeader = request.headers.constFind(QStringLiteral("mcp-protocol-version"));
    if (!exempt && versionHeader != request.headers.cend()) {
        const QString version = trimmedBlanks(*versionHeader);
        if (!supportedProtocolVersions.contains(version)) {
            const QJsonValue id =
                message.contains(QStringLiteral("id")) ? message.value(QStringLiteral("id")) : null;
            co_return jsonError(id, -32600,
                                QStringLiteral("Unsupported MCP-Protocol-Version: ") + version);
        }
    }

    QCoro::Task<DispatchResult> dispatching = handleMessage(message);
    const DispatchResult result = co_await dispatching;
    switch (result.kind) {
    case DispatchResult::Kind::noResponse:
        co_return MCPHTTPResponse::withStatus(202);
    case DispatchResult::Kind::discoveryNotSupported:
        co_return MCPHTTPResponse::withStatus(400);
    case DispatchResult::Kind::response:
        break;
    }
    if (!result.body.isEmpty())
        co_return MCPHTTPResponse{
            200, {{QStringLiteral("Content-Type"), jsonContentType}}, result.body};
    co_return jsonAnswer(200, result.response);
}

QCoro::Task<MCPEndpoint::DispatchResult> MCPEndpoint::handleMessage(QJsonObject message) {
    const bool hasId = message.contains(QStringLiteral("id"));
    const bool isNotification = !hasId;
    const QJsonValue null(QJsonValue::Null);
    const QJsonValue id = hasId ? message.value(QStringLiteral("id")) : null;

    if (message.value(QStringLiteral("jsonrpc")) != QJsonValue(QStringLiteral("2.0"))) {
        if (isNotification)
            co_return noResponse();
        co_return answer(makeErrorResponse(id, -32600, QStringLiteral("jsonrpc must be \"2.0\"")));
    }
    if (hasId && !isValidRequestId(id))
        co_return answer(
            makeErrorResponse(null, -32600, QStringLiteral("id must be a string or an integer")));
    if (message.contains(QStringLiteral("params")) &&
        !message.value(QStringLiteral("params")).isObject()) {
        if (isNotification)
            co_return noResponse();
        co_return answer(makeErrorResponse(id, -32602, QStringLiteral("params must be an object")));
    }

    const QJsonValue method = message.value(QStringLiteral("method"));
    if (!method.isString()) {
        // an answer from the client is absorbed like a notification
        if (isNotification || message.contains(QStringLiteral("result")) ||
            message.contains(QStringLiteral("error")))
            co_return noResponse();
        co_return answer(makeErrorResponse(id, -32600, QStringLiteral("Missing method")));
    }
    if (isNotification)
        co_return noResponse(); // every notification of the client, whatever its method

    const QString name = method.toString();
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();
    if (name == QStringLiteral("initialize"))
        co_return answer(makeResultResponse(id, initializeResult(params, version_)));
    if (name == QStringLiteral("ping"))
        co_return answer(makeResultResponse(id, QJsonObject()));
    if (name == QStringLiteral("tools/list"))
        co_return answer(makeResultResponse(
            id, QJsonObject{{QStringLiteral("tools"), tools_.toolDefinitions()}}));
    if (name == QStringLiteral("server/discover"))
        co_return DispatchResult{DispatchResult::Kind::discoveryNotSupported, {}};
    if (name != QStringLiteral("tools/call"))
        co_return answer(
            makeErrorResponse(id, -32601, QStringLiteral("Method not found: ") + name));

    const QJsonValue toolName = params.value(QStringLiteral("name"));
    if (!toolName.isString() || toolName.toString().isEmpty())
        co_return answer(makeErrorResponse(id, -32602, QStringLiteral("Missing tool name")));
    // arguments of any other shape count as none
    const QJsonObject arguments = params.value(QStringLiteral("arguments")).toObject();
    QCoro::Task<std::optional<MCPToolResult>> call =
        tools_.callTool(toolName.toString(), arguments);
    const std::optional<MCPToolResult> result = co_await call;
    if (!result)
        co_return answer(
            makeErrorResponse(id, -32602, QStringLiteral("Unknown tool: ") + toolName.toString()));
    // the tool wrote its answer once; it goes into the body as it is
    co_return DispatchResult{
        DispatchResult::Kind::response, {}, resultResponseBody(id, result->json())};
}

QJsonObject MCPEndpoint::DispatchResult::responseObject() const {
    return body.isEmpty() ? response : QJsonDocument::fromJson(body).object();
}

QByteArray MCPEndpoint::resultResponseBody(const QJsonValue& id, QByteArrayView resultJson) {
    QByteArray body;
    body.reserve(resultJson.size() + 64);
    JsonWriter writer(body);
    writer.beginObject();
    writer.key(QLatin1StringView("id"));
    writer.json(id);
    writer.key(QLatin1StringView("jsonrpc"));
    writer.string(u"2.0");
    writer.key(QLatin1StringView("result"));
    writer.raw(resultJson);
    writer.endObject();
    return body;
}

MCPHTTPHandlers MCPEndpoint::handlers() {
    return MCPHTTPHandlers{
        [this](const QString& method, const QString& path, const MCPHTTPHeaders& headers) {
            return validateRequest(method, path, headers);
        },
        [this](MCPHTTPRequest request) { return handleHTTPRequest(std::move(request)); }};
}

QJsonObject MCPEndpoint::initializeResult(const QJsonObject& params, const QString& version) {
    const QJsonValue asked = params.value(QStringLiteral("protocolVersion"));
    const QString protocolVersion =
        asked.isString() && supportedProtocolVersions.contains(asked.toString())
            ? asked.toString()
            : supportedProtocolVersions.first();
    return QJsonObject{
        {QStringLiteral("protocolVersion"), protocolVersion},
        {QStringLiteral("capabilities"),
         QJsonObject{
             {QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
        {QStringLiteral("serverInfo"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("orvane")},
                     {QStringLiteral("title"), QStringLiteral("Orvane")},
                     {QStringLiteral("version"), version}}},
        {QStringLiteral("instructions"),
         QStringLiteral("Tab ids are valid while Orvane is running; call list_tabs/search_tabs "
                        "before activate_tab or close_tab; close_tab closes a tab permanently.")}};
}

QJsonObject MCPEndpoint::makeResultResponse(const QJsonValue& id, const QJsonObject& result) {
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("result"), result}};
}

QJsonObject MCPEndpoint::makeErrorResponse(const QJsonValue& id, int code, const QString& message) {
    return QJsonObject{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("error"),
         QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

QByteArray MCPEndpoint::encodeResponse(const QJsonObject& object) {
    // Qt's writer never escapes "/"; it would write a non-finite number as null, which is not
    // what the caller asked for, so such an object counts as not representable
    if (isRepresentable(object))
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    return QJsonDocument(makeErrorResponse(QJsonValue(QJsonValue::Null), -32603,
                                           QStringLiteral("Failed to encode response")))
        .toJson(QJsonDocument::Compact);
}

bool MCPEndpoint::isValidRequestId(const QJsonValue& value) {
    if (value.isString())
        return true;
    if (!value.isDouble()) // booleans, null, objects, arrays
        return false;
    const double number = value.toDouble();
    return std::round(number) == number; // half away from zero
}

bool MCPEndpoint::tokensMatch(const QString& a, const QString& b) {
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    if (left.size() != right.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < left.size(); ++i)
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    return difference == 0;
}
