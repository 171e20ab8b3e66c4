/*
 * Turns a response into the bytes of an HTTP/1.1 answer and trims the blanks around header text.
 * serializeResponse takes its status text from reasonPhrase, while the request parser calls
 * trimmedBlanks for header names and values. Nothing here keeps state, so the functions can be
 * called in any order.
 */
#include "Orvane/mcp/MCPHTTPMessage.h"

namespace {
bool isBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}
} // namespace

QString reasonPhrase(int status) {
    switch (status) {
    case 200:
        return QStringLiteral("OK");
    case 202:
        return QStringLiteral("Accepted");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 411:
        return QStringLiteral("Length Required");
    case 413:
        return QStringLiteral("Payload Too Large");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 431:
        return QStringLiteral("Request Header Fields Too Large");
    case 500:
        return QStringLiteral("Internal Server Error");
    default:
        return QStringLiteral("Status");
    }
}

QString trimmedBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Both loops stop when the ends meet, so empty or all-blank text yields an empty string.
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

QByteArray serializeResponse(const MCPHTTPResponse& response) {
    MCPHTTPHeaders headers = response.headers;
    // Set on a copy of the headers; insert replaces a value stored under exactly this name. The
    // length counts bytes of the body, not characters.
    headers.insert(QStringLiteral("Content-Length"), QString::number(response.body.size()));
    headers.insert(QStringLiteral("Connection"), QStringLiteral("close"));

    QString head = QStringLiteral("HTTP/1.1 %1 %2\r\n")
                       .arg(response.status)
                       .arg(reasonPhrase(response.status));
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        head += it.key() + QStringLiteral(": ") + it.value() + QStringLiteral("\r\n");
    // The empty line ends the head; the body follows as raw bytes, without any text conversion.
    head += QStringLiteral("\r\n");
    return head.toUtf8() + response.body;
}
