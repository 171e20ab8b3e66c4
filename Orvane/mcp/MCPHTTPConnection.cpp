#include "Orvane/mcp/MCPHTTPConnection.h"

#include <QTcpSocket>

MCPHTTPConnection::MCPHTTPConnection(QTcpSocket* socket, MCPHTTPHandlers handlers, OnClose onClose,
                                     std::chrono::milliseconds deadline, QObject* parent)
    : QObject(parent)
    , connection_(socket)
    , handlers_(std::move(handlers))
    , onClose_(std::move(onClose))
    , deadline_(deadline) {
    connection_->setParent(this);
    deadlineTask_.setSingleShot(true);
    connect(&deadlineTask_, &QTimer::timeout, this, &MCPHTTPConnection::close);
}

MCPHTTPConnection::~MCPHTTPConnection() {
    // destroyed by its owner: no callbacks any more
    connection_->disconnect(this);
}

void MCPHTTPConnection::start() {
    connect(connection_, &QTcpSocket::readyRead, this, &MCPHTTPConnection::handleReceive);
    // the platform's word that the connection failed or went away
    connect(connection_, &QTcpSocket::errorOccurred, this, &MCPHTTPConnection::close);
    connect(connection_, &QTcpSocket::disconnected, this, &MCPHTTPConnection::close);
    armDeadline();
    // bytes that arrived before we listened are announced by the next read notification
}

void MCPHTTPConnection::armDeadline() {
    deadlineTask_.start(deadline_);
}

void MCPHTTPConnection::handleReceive() {
    if (isClosed_ || isDispatching_)
        return;
    QByteArray chunk(receiveChunkBytes, Qt::Uninitialized);
    const qint64 received = connection_->read(chunk.data(), chunk.size());
    if (received < 0) {
        // the peer ended its side, or the connection failed, before the request was complete
        close();
        return;
    }
    if (received == 0)
        return; // nothing yet; the next notification comes when bytes arrive
    buffer_.append(chunk.constData(), received);

    ParseOutcome outcome = parseRequest(buffer_, progress_, handlers_.validateRequest);
    switch (outcome.kind) {
    case ParseOutcome::Kind::reject:
        send(outcome.response);
        break;
    case ParseOutcome::Kind::request:
        dispatch(std::move(outcome.request));
        break;
    case ParseOutcome::Kind::needMore:
        if (outcome.sendContinue)
            connection_->write(continueLine, sizeof(continueLine) - 1);
        break;
    }
}

void MCPHTTPConnection::dispatch(MCPHTTPRequest request) {
    isDispatching_ = true;
    // the router has no time limit here: tools bound their own work
    deadlineTask_.stop();
    route(QPointer(this), handlers_.router, std::move(request));
}

QCoro::Task<> MCPHTTPConnection::route(QPointer<MCPHTTPConnection> connection,
                                       MCPHTTPHandlers::Router router, MCPHTTPRequest request) {
    QCoro::Task<MCPHTTPResponse> answer = router(std::move(request));
    MCPHTTPResponse response = co_await answer;
    if (connection) // closed and gone while the router worked: the answer is dropped
        connection->send(response);
}

void MCPHTTPConnection::send(const MCPHTTPResponse& response) {
    if (isClosed_)
        return;
    isDispatching_ = true;
    deadlineTask_.stop();
    connect(connection_, &QTcpSocket::bytesWritten, this, [this] {
        if (connection_->bytesToWrite() == 0)
            finishSending();
    });
    connection_->write(serializeResponse(response));
    if (connection_->bytesToWrite() == 0)
        finishSending();
}

void MCPHTTPConnection::finishSending() {
    // close from the event loop, never inside the socket's own signal
    QMetaObject::invokeMethod(this, &MCPHTTPConnection::close, Qt::QueuedConnection);
}

void MCPHTTPConnection::close() {
    if (isClosed_)
        return;
    isClosed_ = true;
    deadlineTask_.stop();
    connection_->disconnect(this);
    // Unread bytes at close make the kernel reset the connection, which can destroy an answer
    // the peer has not read yet: take what is already there first (bounded: a peer that never
    // stops sending gets the reset).
    for (int reads = 0; reads < 16 && connection_->state() == QAbstractSocket::ConnectedState;
         ++reads) {
        char sink[receiveChunkBytes];
        if (connection_->read(sink, sizeof sink) <= 0)
            break;
    }
    connection_->abort();
    if (onClose_)
        onClose_(this);
}
