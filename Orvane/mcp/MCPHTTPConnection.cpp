#include "Orvane/mcp/MCPHTTPConnection.h"

#include "Orvane/mcp/MCPSocket.h"

MCPHTTPConnection::MCPHTTPConnection(MCPSocket* socket, MCPHTTPHandlers handlers, OnClose onClose,
                                     std::chrono::milliseconds deadline,
                                     std::chrono::milliseconds answerTime, QObject* parent)
    : QObject(parent)
    , connection_(socket)
    , handlers_(std::move(handlers))
    , onClose_(std::move(onClose))
    , deadline_(deadline)
    , answerTime_(answerTime) {
    connection_->setParent(this);
    deadlineTask_.setSingleShot(true);
    connect(&deadlineTask_, &QTimer::timeout, this, &MCPHTTPConnection::close);
}

MCPHTTPConnection::~MCPHTTPConnection() {
    // destroyed by its owner: no callbacks any more
    connection_->disconnect(this);
}

void MCPHTTPConnection::start() {
    connect(connection_, &MCPSocket::readyToReceive, this, &MCPHTTPConnection::handleReceive);
    connect(connection_, &MCPSocket::failed, this, &MCPHTTPConnection::close);
    armDeadline();
    if (isClosed_)
        return;
    connection_->setReceiving(true);
    // a request sent along with the connection is read now, not one turn of the loop later
    handleReceive();
}

void MCPHTTPConnection::armDeadline() {
    deadlineTask_.start(deadline_);
}

void MCPHTTPConnection::handleReceive() {
    if (isClosed_ || isDispatching_)
        return;
    const MCPSocket::Received received = connection_->receive(receiveChunkBytes);
    if (received.failed) {
        close();
        return;
    }
    if (received.bytes.isEmpty() && !received.isComplete)
        return; // nothing there yet
    buffer_.append(received.bytes);

    ParseOutcome outcome = parseRequest(buffer_, progress_, handlers_.validateRequest);
    switch (outcome.kind) {
    case ParseOutcome::Kind::reject:
        send(outcome.response);
        break;
    case ParseOutcome::Kind::request:
        dispatch(std::move(outcome.request));
        break;
    case ParseOutcome::Kind::needMore:
        if (received.isComplete) {
            close(); // the peer ended its sending before the request was complete
            break;
        }
        if (outcome.sendContinue)
            connection_->send(QByteArray(continueLine, sizeof(continueLine) - 1), {});
        break;
    }
}

void MCPHTTPConnection::dispatch(MCPHTTPRequest request) {
    isDispatching_ = true;
    // no more reading: a peer that ends its sending now still gets its answer
    connection_->setReceiving(false);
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
    connection_->setReceiving(false);
    deadlineTask_.start(answerTime_);
    // torn down as soon as the answer has gone out
    connection_->send(serializeResponse(response), [self = QPointer(this)] {
        if (self)
            self->close();
    });
}

void MCPHTTPConnection::close() {
    if (isClosed_)
        return;
    isClosed_ = true;
    deadlineTask_.stop();
    connection_->disconnect(this);
    connection_->cancel();
    if (onClose_)
        onClose_(this);
}
