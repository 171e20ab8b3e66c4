#pragma once

#include "Orvane/mcp/MCPHTTPParser.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

class MCPSocket;

// Serves one accepted TCP connection: reads exactly one request within the size and time
// limits, hands it to the router, writes exactly one answer ("Connection: close") within its own
// time limit and closes. No keep-alive, no pipelining, no chunked bodies. Lives on the main
// thread.
class MCPHTTPConnection final : public QObject {
    Q_OBJECT
public:
    using OnClose = std::function<void(MCPHTTPConnection*)>;

    // Time from start() to a complete request.
    static constexpr std::chrono::milliseconds requestDeadline{15000};
    // Time from the first byte of the answer to its last: a peer that stops reading lets go.
    static constexpr std::chrono::milliseconds answerDeadline{15000};
    // The most bytes taken from the socket in one read.
    static constexpr qint64 receiveChunkBytes = 65536;

    // Takes ownership of `socket`. Does nothing until start().
    MCPHTTPConnection(MCPSocket* socket, MCPHTTPHandlers handlers, OnClose onClose,
                      std::chrono::milliseconds deadline = requestDeadline,
                      std::chrono::milliseconds answerTime = answerDeadline,
                      QObject* parent = nullptr);
    ~MCPHTTPConnection() override;

    void start();
    // Idempotent teardown: no answer is sent; `onClose` runs once, at the end of the first call.
    void close();
    bool isClosed() const { return isClosed_; }
    // The request head arrived whole (and went through the head check): an idle connection no
    // longer, whatever its body still needs.
    bool hasCompleteHead() const { return progress_.headersChecked || isDispatching_; }

private:
    void armDeadline();
    void handleReceive();
    void dispatch(MCPHTTPRequest request);
    void send(const MCPHTTPResponse& response);
    static QCoro::Task<> route(QPointer<MCPHTTPConnection> connection,
                               MCPHTTPHandlers::Router router, MCPHTTPRequest request);

    MCPSocket* connection_;
    MCPHTTPHandlers handlers_;
    OnClose onClose_;
    QByteArray buffer_;
    bool isClosed_ = false;
    bool isDispatching_ = false; // the request went to the router or an answer is being written
    ParseProgress progress_;     // headersChecked, sentContinue
    QTimer deadlineTask_;
    std::chrono::milliseconds deadline_;
    std::chrono::milliseconds answerTime_;
};
