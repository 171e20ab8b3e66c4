#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Header names of a parsed request are lower case; a response keeps the names as written.
using MCPHTTPHeaders = QMap<QString, QString>;

struct MCPHTTPRequest {
    QString method; // upper case
    QString path;   // the request target without its query
    MCPHTTPHeaders headers;
    QByteArray body;
};

struct MCPHTTPResponse {
    int status = 200;
    MCPHTTPHeaders headers;
    QByteArray body;

    static MCPHTTPResponse withStatus(int status) { return MCPHTTPResponse{status, {}, {}}; }
};

// What the listener hands every connection: the head check, run once as soon as a request head
// is complete (before any body rule), and the router that answers a complete request.
struct MCPHTTPHandlers {
    using HeadCheck = std::function<std::optional<MCPHTTPResponse>(
        const QString& method, const QString& path, const MCPHTTPHeaders& headers)>;
    using Router = std::function<QCoro::Task<MCPHTTPResponse>(MCPHTTPRequest)>;

    HeadCheck validateRequest;
    Router router;
};

// The reason phrase of a status line ("Status" for codes we never send).
QString reasonPhrase(int status);

// Trims horizontal blanks only (space, tab and the other space separators): a header value keeps
// any other control character it carries.
QString trimmedBlanks(QStringView text);

// The bytes of a response as written on the wire, with "Content-Length" and "Connection: close".
QByteArray serializeResponse(const MCPHTTPResponse& response);
