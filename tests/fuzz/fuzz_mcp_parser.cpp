// Feeds arbitrary bytes to the MCP request parser, whole and in pieces as a connection would
// receive them, and checks what every outcome promises. A broken promise aborts the run.
#include "Orvane/mcp/MCPHTTPParser.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool promise) {
    if (!promise)
        std::abort();
}

std::optional<MCPHTTPResponse> refuseSomePaths(const QString&, const QString& path,
                                               const MCPHTTPHeaders& headers) {
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        check(it.key() == it.key().toLower() && !it.key().isEmpty());
    if (path == QStringLiteral("/refuse"))
        return MCPHTTPResponse::withStatus(403);
    return std::nullopt;
}

void checkOutcome(const ParseOutcome& outcome, const QByteArray& buffer) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    switch (outcome.kind) {
    case ParseOutcome::Kind::request: {
        check(headEnd >= 0 && headEnd <= maxRequestHeadBytes);
        check(outcome.request.body.size() <= maxRequestBodyBytes);
        check(buffer.mid(headEnd + 4).startsWith(outcome.request.body));
        check(!outcome.request.method.isEmpty());
        check(!outcome.request.path.contains(u'?'));
        check(!outcome.request.headers.contains(QStringLiteral("transfer-encoding")));
        break;
    }
    case ParseOutcome::Kind::reject:
        check(outcome.response.status >= 400 && outcome.response.status < 500);
        check(serializeResponse(outcome.response).startsWith("HTTP/1.1 "));
        break;
    case ParseOutcome::Kind::needMore:
        check(buffer.size() <= maxRequestHeadBytes || headEnd >= 0);
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // the first byte chooses the size of the pieces the rest arrives in
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    ParseProgress whole;
    const ParseOutcome once = parseRequest(input, whole, refuseSomePaths);
    checkOutcome(once, input);

    ParseProgress progress;
    QByteArray buffer;
    int continues = 0;
    for (qsizetype offset = 0; offset < input.size(); offset += piece) {
        buffer.append(input.mid(offset, piece));
        const ParseOutcome outcome = parseRequest(buffer, progress, refuseSomePaths);
        checkOutcome(outcome, buffer);
        continues += outcome.sendContinue ? 1 : 0;
        check(continues <= 1);
        if (outcome.kind != ParseOutcome::Kind::needMore) {
            // the same bytes at once decide the same way, except that pieces can overrun the
            // head limit before a blank line that the whole input has just beyond it
            const bool overran = outcome.kind == ParseOutcome::Kind::reject &&
                                 outcome.response.status == 431 &&
                                 buffer.size() > maxRequestHeadBytes;
            check(outcome.kind == once.kind || once.kind == ParseOutcome::Kind::reject || overran);
            break;
        }
    }
    return 0;
}
