#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpSocket>

#include <memory>

// A parsed answer as a client reads it off the wire.
struct HttpAnswer {
    bool answered = false; // false: the server closed without a byte
    int status = 0;
    QString statusLine;
    QMap<QString, QString> headers; // names lower-cased
    QByteArray body;
    int continueLines = 0; // interim "100 Continue" lines before the answer

    static HttpAnswer parse(const QByteArray& bytes);
};

// One raw TCP client for tests, driven from the test's event loop.
class TestHttpClient {
public:
    explicit TestHttpClient(quint16 port,
                            const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    ~TestHttpClient();

    bool waitConnected(int ms = 5000);
    // True when the attempt to connect failed (refused).
    bool waitRefused(int ms = 5000);
    void send(const QByteArray& bytes);
    // Ends our sending side; the server may still answer.
    void halfClose();
    void abort();
    // Waits until the server closed the connection.
    bool waitClosed(int ms = 5000);
    // Waits until at least `count` bytes arrived.
    bool waitForBytes(qsizetype count, int ms = 5000);
    bool isClosed() const { return closed_; }
    QByteArray received() const { return received_; }
    HttpAnswer answer() const { return HttpAnswer::parse(received_); }

private:
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray received_;
    bool closed_ = false;
    bool failed_ = false;
};

// Connects, sends `request`, waits for the server to close, and parses what came back.
HttpAnswer exchange(quint16 port, const QByteArray& request, int ms = 5000);

// A port that was free a moment ago (ephemeral range).
quint16 freePort();
