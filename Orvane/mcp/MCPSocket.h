#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

// One accepted TCP connection as the HTTP connection needs it: read a chunk when told that bytes
// (or the peer's end) arrived, write a buffer with a completion, report failure, cancel.
//
// Not a QTcpSocket: that one closes itself as soon as it sees the peer end its sending, even
// while our answer is still being made, and a client may well end its sending after a complete
// request. Here reading stops when we stop asking, so the end is never seen after dispatch.
class MCPSocket final : public QObject {
    Q_OBJECT
public:
    struct Received {
        QByteArray bytes;
        bool isComplete = false; // the peer ended its sending
        bool failed = false;
    };

    // Takes ownership of the connected descriptor.
    explicit MCPSocket(qintptr descriptor, QObject* parent = nullptr);
    ~MCPSocket() override;

    // While receiving, readyToReceive() is emitted whenever bytes or the peer's end are there.
    void setReceiving(bool receiving);
    Received receive(qint64 maximumBytes);
    // Writes everything, then runs `completion` from the event loop; a failure emits failed().
    void send(QByteArray bytes, std::function<void()> completion);
    // Drops the connection; idempotent. No signal is emitted afterwards. A send still under way
    // is cut off with a reset.
    void cancel();

signals:
    void readyToReceive();
    void failed();

private:
    void writePending();

    int descriptor_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    QByteArray pending_;
    std::function<void()> completion_;
};
