/*
 * Decides from the bytes received so far whether a request is refused, complete or still short of
 * data. parseRequest finds the end of the head, has parseHead split it into method, path and
 * headers, runs the caller's head check, and then applies the body rules. The caller keeps
 * appending to one buffer and passes the same ParseProgress each time, because the head is parsed
 * again on every call and only those flags stop the check and the interim line from being
 * repeated.
 */
#include "Orvane/mcp/MCPHTTPParser.h"

#include <QStringList>

namespace {
// An optional sign and ASCII digits only; none when it is not such a number or does not fit.
std::optional<qint64> parseDecimal(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text or a sign on its own has no digits and is refused.
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Tested before multiplying, since signed overflow is undefined. With 922337203685477580
        // read so far, a next digit 7 just fits the 64-bit maximum, while 8 lowers the bound to
        // 922337203685477579 and is refused.
        if (value > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

struct Head {
    QString method;
    QString path;
    MCPHTTPHeaders headers;
};

std::optional<Head> parseHead(const QString& text) {
    // a lone LF is not a line break, and empty lines carry nothing
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    const QStringList words = lines.first().split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return std::nullopt;

    Head head;
    head.method = words[0].toUpper();
    const QString& target = words[1];
    const qsizetype query = target.indexOf(u'?');
    // "/mcp?a=1" gives the path "/mcp"; a target without a query is kept whole.
    head.path = query < 0 ? target : target.left(query);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = trimmedBlanks(QStringView(line).left(colon)).toLower();
        if (name.isEmpty())
            continue;
        // Names are stored in lower case, so the lookups in parseRequest must use lower case too.
        // A repeated name keeps its last value.
        head.headers.insert(name, trimmedBlanks(QStringView(line).sliced(colon + 1)));
    }
    return head;
}
} // namespace

ParseOutcome ParseOutcome::reject(MCPHTTPResponse response) {
    ParseOutcome outcome;
    outcome.kind = Kind::reject;
    outcome.response = std::move(response);
    return outcome;
}

ParseOutcome ParseOutcome::complete(MCPHTTPRequest request) {
    ParseOutcome outcome;
    outcome.kind = Kind::request;
    outcome.request = std::move(request);
    return outcome;
}

ParseOutcome ParseOutcome::needMore(bool sendContinue) {
    ParseOutcome outcome;
    outcome.sendContinue = sendContinue;
    return outcome;
}

ParseOutcome parseRequest(const QByteArray& buffer, ParseProgress& progress,
                          const MCPHTTPHandlers::HeadCheck& validateRequest) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // Without the empty line the head is unfinished; the size limit keeps a peer that never ends
    // it from growing the buffer without bound.
    if (headEnd < 0) {
        return buffer.size() > maxRequestHeadBytes
                   ? ParseOutcome::reject(MCPHTTPResponse::withStatus(431))
                   : ParseOutcome::needMore();
    }
    if (headEnd > maxRequestHeadBytes)
        return ParseOutcome::reject(MCPHTTPResponse::withStatus(431));

    std::optional<Head> head = parseHead(QString::fromUtf8(buffer.constData(), headEnd));
    if (!head)
        return ParseOutcome::reject(MCPHTTPResponse::withStatus(400));

    if (!progress.headersChecked) {
        // Set before the check runs, so later calls that only wait for body bytes skip it.
        progress.headersChecked = true;
        if (validateRequest) {
            if (std::optional<MCPHTTPResponse> refusal =
                    validateRequest(head->method, head->path, head->headers))
                return ParseOutcome::reject(std::move(*refusal));
        }
    }

    // bodies come with a length or not at all: no chunked transfer
    if (head->headers.contains(QStringLiteral("transfer-encoding")))
        return ParseOutcome::reject(MCPHTTPResponse::withStatus(411));

    // Without a length header the body counts as empty, and the request is complete as soon as its
    // head is.
    qint64 contentLength = 0;
    const auto lengthHeader = head->headers.constFind(QStringLiteral("content-length"));
    if (lengthHeader != head->headers.cend()) {
        const std::optional<qint64> length = parseDecimal(*lengthHeader);
        if (!length || *length < 0)
            return ParseOutcome::reject(MCPHTTPResponse::withStatus(400));
        if (*length > maxRequestBodyBytes)
            return ParseOutcome::reject(MCPHTTPResponse::withStatus(413));
        contentLength = *length;
    }

    const qsizetype bodyStart = headEnd + 4;
    // With the head ending at 100 and a length of 20, the body starts at 104: a buffer of 110
    // bytes holds 6 of them and waits, one of 124 is complete.
    if (buffer.size() - bodyStart < contentLength) {
        const bool expectsContinue = head->headers.value(QStringLiteral("expect"))
                                         .toLower()
                                         .contains(QStringLiteral("100-continue"));
        // Asked for once, and only while body bytes are missing; a body that came along with its
        // head needs no interim line.
        const bool sendContinue = expectsContinue && !progress.sentContinue;
        if (sendContinue)
            progress.sentContinue = true;
        return ParseOutcome::needMore(sendContinue);
    }

    // bytes after the declared body are never read: one request per connection
    return ParseOutcome::complete(MCPHTTPRequest{std::move(head->method), std::move(head->path),
                                                 std::move(head->headers),
                                                 buffer.mid(bodyStart, contentLength)});
}
