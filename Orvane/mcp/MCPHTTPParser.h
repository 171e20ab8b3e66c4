#pragma once

#include "Orvane/mcp/MCPHTTPMessage.h"

// What one look at the received bytes decided.
struct ParseOutcome {
    enum class Kind { reject, request, needMore };

    Kind kind = Kind::needMore;
    MCPHTTPResponse response;  // reject: answer with this, then close
    MCPHTTPRequest request;    // request: complete
    bool sendContinue = false; // needMore: send the interim "100 Continue" line now

    static ParseOutcome reject(MCPHTTPResponse response);
    static ParseOutcome complete(MCPHTTPRequest request);
    static ParseOutcome needMore(bool sendContinue = false);
};

// What a connection remembers between two looks at its buffer.
struct ParseProgress {
    bool headersChecked = false; // the head went through the head check already
    bool sentContinue = false;   // the interim line was asked for already
};

// Request size limits, in bytes.
inline constexpr qsizetype maxRequestHeadBytes = 16384;
inline constexpr qint64 maxRequestBodyBytes = 1048576;

// The interim answer to "Expect: 100-continue".
inline constexpr char continueLine[] = "HTTP/1.1 100 Continue\r\n\r\n";

// Looks at everything received so far (the buffer is parsed from its start every time). Runs
// `validateRequest` once per connection, as soon as the head is complete and before any body
// rule, so a refused head is answered whatever its body. Pure apart from `progress`.
ParseOutcome parseRequest(const QByteArray& buffer, ParseProgress& progress,
                          const MCPHTTPHandlers::HeadCheck& validateRequest);
