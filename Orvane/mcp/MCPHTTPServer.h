#pragma once

#include "Orvane/mcp/MCPHTTPMessage.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

class MCPHTTPConnection;
class QTcpServer;

// The MCP server's listening socket: 127.0.0.1 only, one port, at most 64 connections at once,
// each served by an MCPHTTPConnection with the server's handlers. Knows nothing of MCP or JSON.
// Publishes its state. Lives on the main thread.
//
// Loopback is shared by every user of the machine: a connection from another user's process is
// closed before a byte of it is read. When all 64 places are taken, a new connection takes the
// place of the one that has waited longest without sending a whole request head, so idle
// connections cannot lock the user's agents out; with none such, the new one is closed unread.
class MCPHTTPServer final : public QObject {
    Q_OBJECT
    Q_PROPERTY(MCPHTTPServer::State state READ state NOTIFY stateChanged)
public:
    class State {
    public:
        enum class Kind { running, failed, stopped };

        static State running(int port) { return State(Kind::running, port, {}); }
        static State failed(QString message) { return State(Kind::failed, 0, std::move(message)); }
        static State stopped() { return State(Kind::stopped, 0, {}); }
        State() = default; // stopped

        Kind kind() const { return kind_; }
        int port() const { return port_; }           // running
        QString message() const { return message_; } // failed
        bool operator==(const State& other) const = default;

    private:
        State(Kind kind, int port, QString message)
            : kind_(kind)
            , port_(port)
            , message_(std::move(message)) {}
        Kind kind_ = Kind::stopped;
        int port_ = 0;
        QString message_;
    };

    enum class ServerError { invalidPort };
    static QString description(ServerError error); // the user-facing text

    static constexpr int maxConnections = 64;
    static constexpr int minPort = 1024;
    static constexpr int maxPort = 65535;

    // `requestDeadline`: time from accepting a connection to a complete request (15 s);
    // `answerDeadline`: time to write an answer (15 s).
    explicit MCPHTTPServer(MCPHTTPHandlers handlers,
                           std::chrono::milliseconds requestDeadline = std::chrono::seconds(15),
                           std::chrono::milliseconds answerDeadline = std::chrono::seconds(15),
                           QObject* parent = nullptr);
    ~MCPHTTPServer() override;

    // Stops whatever runs, then listens on 127.0.0.1:<port>. The state stays `stopped` until the
    // listener reports that it is ready or that it failed (from the event loop).
    std::optional<ServerError> start(int port);
    // Stops listening and closes every connection; publishes `stopped` unless already so.
    void stop();

    State state() const { return state_; }
    int connectionCount() const { return int(connections_.size()); }

signals:
    void stateChanged(const MCPHTTPServer::State& state);

private:
    void listenerReported(quint64 listenerId, int port, bool ready, int socketError);
    void accept(quint64 listenerId, qintptr descriptor);
    bool makeRoom();
    void connectionClosed(MCPHTTPConnection* connection);
    void dropListener();
    void setState(const State& state);

    State state_;
    MCPHTTPHandlers handlers_;
    std::chrono::milliseconds requestDeadline_;
    std::chrono::milliseconds answerDeadline_;
    QTcpServer* listener_ = nullptr;
    // every listener gets a new id: reports of a stopped or replaced one are recognised and ignored
    quint64 listenerId_ = 0;
    std::vector<MCPHTTPConnection*> connections_; // oldest first
};

Q_DECLARE_METATYPE(MCPHTTPServer::State)
