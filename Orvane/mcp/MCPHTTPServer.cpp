#include "Orvane/mcp/MCPHTTPServer.h"

#include "Orvane/mcp/MCPHTTPConnection.h"
#include "Orvane/mcp/MCPSocket.h"
#include "Orvane/platform/PeerCredentials.h"

#include <QTcpServer>

#include <algorithm>

#include <unistd.h>

namespace {
// Hands each accepted socket descriptor over untouched, to be served or refused by the server.
class LoopbackListener final : public QTcpServer {
public:
    std::function<void(qintptr)> onAccepted;

protected:
    void incomingConnection(qintptr descriptor) override {
        if (onAccepted)
            onAccepted(descriptor);
        else
            ::close(int(descriptor));
    }
};
} // namespace

QString MCPHTTPServer::description(ServerError error) {
    switch (error) {
    case ServerError::invalidPort:
        return QStringLiteral("Port must be between 1024 and 65535");
    }
    return {};
}

MCPHTTPServer::MCPHTTPServer(MCPHTTPHandlers handlers, std::chrono::milliseconds requestDeadline,
                             std::chrono::milliseconds answerDeadline, QObject* parent)
    : QObject(parent)
    , handlers_(std::move(handlers))
    , requestDeadline_(requestDeadline)
    , answerDeadline_(answerDeadline) {}

MCPHTTPServer::~MCPHTTPServer() {
    // the connections are our children; they go with us without calling back
    if (listener_)
        static_cast<LoopbackListener*>(listener_)->onAccepted = nullptr;
}

std::optional<MCPHTTPServer::ServerError> MCPHTTPServer::start(int port) {
    stop();
    if (port < minPort || port > maxPort)
        return ServerError::invalidPort;

    auto* listener = new LoopbackListener;
    listener->setParent(this);
    listener_ = listener;
    const quint64 id = ++listenerId_;
    listener->onAccepted = [this, id](qintptr descriptor) { accept(id, descriptor); };

    const bool ready = listener->listen(QHostAddress(QHostAddress::LocalHost), quint16(port));
    const int error = ready ? -1 : int(listener->serverError());
    // the outcome is reported from the event loop, like any listener's state change
    QMetaObject::invokeMethod(
        this, [this, id, port, ready, error] { listenerReported(id, port, ready, error); },
        Qt::QueuedConnection);
    return std::nullopt;
}

void MCPHTTPServer::listenerReported(quint64 listenerId, int port, bool ready, int socketError) {
    if (!listener_ || listenerId != listenerId_)
        return; // a stopped or replaced listener
    if (ready) {
        setState(State::running(port));
        return;
    }
    const QString message = socketError == QAbstractSocket::AddressInUseError
                                ? QStringLiteral("Port %1 is busy \u2014 change the port").arg(port)
                                : QStringLiteral("Port %1 is unavailable").arg(port);
    // open connections are left alone
    dropListener();
    setState(State::failed(message));
}

void MCPHTTPServer::accept(quint64 listenerId, qintptr descriptor) {
    // another user's process is never read from; the owner check comes before any eviction
    const bool served = listener_ && listenerId == listenerId_ &&
                        PeerCredentials::peerUid(int(descriptor)) == ::geteuid() && makeRoom();
    if (!served) {
        // the client sees its connection closed without an answer
        ::close(int(descriptor));
        return;
    }
    auto* connection = new MCPHTTPConnection(
        new MCPSocket(descriptor), handlers_,
        [this](MCPHTTPConnection* closed) { connectionClosed(closed); }, requestDeadline_,
        answerDeadline_, this);
    connections_.push_back(connection);
    connection->start();
}

bool MCPHTTPServer::makeRoom() {
    if (int(connections_.size()) < maxConnections)
        return true;
    const auto idle =
        std::find_if(connections_.begin(), connections_.end(),
                     [](MCPHTTPConnection* open) { return !open->hasCompleteHead(); });
    if (idle == connections_.end())
        return false; // every place serves a request
    (*idle)->close(); // leaves the registry through its onClose
    return true;
}

void MCPHTTPServer::connectionClosed(MCPHTTPConnection* connection) {
    const auto found = std::find(connections_.begin(), connections_.end(), connection);
    if (found == connections_.end())
        return;
    connections_.erase(found);
    connection->deleteLater();
}

void MCPHTTPServer::dropListener() {
    if (!listener_)
        return;
    auto* listener = static_cast<LoopbackListener*>(listener_);
    listener->onAccepted = nullptr;
    listener->close();
    listener->deleteLater();
    listener_ = nullptr;
}

void MCPHTTPServer::stop() {
    dropListener();
    const std::vector<MCPHTTPConnection*> open = std::exchange(connections_, {});
    for (MCPHTTPConnection* connection : open) {
        connection->close(); // its onClose finds nothing left to remove
        connection->deleteLater();
    }
    setState(State::stopped());
}

void MCPHTTPServer::setState(const State& state) {
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state_);
}
