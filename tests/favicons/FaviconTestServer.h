#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QNetworkProxy>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// The sites and the favicon service of the favicon tests, on 127.0.0.1 at an ephemeral port.
// It is reached as a SOCKS5 proxy, so any host name ("example.test") arrives here without DNS
// and each host gets connections of its own, as real sites would. Plain http (port 80) is
// answered by the configured rules (404 otherwise); every other port, https among them, is
// refused, which the client sees as a transport error.
//
// Every request is recorded in arrival order: "GET http://host/path" or "CONNECT host:port".
class FaviconTestServer final : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray contentType = "image/png";
        QByteArray body;
        int delayMs = 0;     // answered after this long
        bool hang = false;   // never answered
        bool drop = false;   // connection closed without an answer
        bool held = false;   // answered when releaseHeld() is called
        QByteArray location; // a redirect's target (with a 3xx status)
    };

    explicit FaviconTestServer(QObject* parent = nullptr);
    ~FaviconTestServer() override;

    quint16 port() const { return server_.serverPort(); }
    QNetworkProxy proxy() const;

    // How requests for `target` ("http://host/path") are answered.
    void answer(const QString& target, Answer answer) { answers_.insert(target, answer); }
    void answerImage(const QString& target, QColor colour, int side = 16, int delayMs = 0);
    void answerJSON(const QString& target, const QByteArray& json);

    QStringList requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    // Requests whose connection is held without an answer right now.
    int hangingCount() const;
    // Answers the held requests whose clients still wait; their rules answer at once from now.
    void releaseHeld();

    static QByteArray png(QColor colour, int side = 16);

signals:
    void requestReceived(const QString& request);
    void answered(const QString& target);

private:
    struct Connection {
        enum class Stage { greeting, socksRequest, http } stage = Stage::greeting;
        QByteArray buffer;
        QString host;
        bool hanging = false;
    };

    void accept();
    void read(QTcpSocket* socket);
    bool readGreeting(QTcpSocket* socket, Connection& connection);
    bool readSocksRequest(QTcpSocket* socket, Connection& connection);
    bool readHttpRequest(QTcpSocket* socket, Connection& connection);
    void respond(QTcpSocket* socket, const QString& target);
    void record(const QString& request);

    QTcpServer server_;
    QHash<QString, Answer> answers_;
    QHash<QTcpSocket*, Connection> connections_;
    QList<std::pair<QTcpSocket*, QString>> held_;
    QStringList requests_;
};
