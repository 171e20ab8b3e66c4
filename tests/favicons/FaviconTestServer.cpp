#include "FaviconTestServer.h"

#include <QBuffer>
#include <QImage>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace {
constexpr char socksVersion = 0x05;
const QByteArray socksGranted("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
const QByteArray socksRefused("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10);

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}
} // namespace

FaviconTestServer::FaviconTestServer(QObject* parent)
    : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &FaviconTestServer::accept);
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("the favicon test server cannot listen: %s", qPrintable(server_.errorString()));
}

FaviconTestServer::~FaviconTestServer() {
    for (QTcpSocket* socket : connections_.keys()) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

QNetworkProxy FaviconTestServer::proxy() const {
    return QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), port());
}

QByteArray FaviconTestServer::png(QColor colour, int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void FaviconTestServer::answerImage(const QString& target, QColor colour, int side, int delayMs) {
    Answer reply;
    reply.body = png(colour, side);
    reply.delayMs = delayMs;
    answer(target, reply);
}

void FaviconTestServer::answerJSON(const QString& target, const QByteArray& json) {
    Answer reply;
    reply.contentType = "application/json";
    reply.body = json;
    answer(target, reply);
}

int FaviconTestServer::hangingCount() const {
    int count = 0;
    for (const Connection& connection : connections_)
        count += connection.hanging ? 1 : 0;
    return count;
}

void FaviconTestServer::releaseHeld() {
    const auto held = std::exchange(held_, {});
    for (const auto& [socket, target] : held) {
        if (!connections_.contains(socket))
            continue;
        connections_[socket].hanging = false;
        Answer reply = answers_.value(target);
        reply.held = false;
        answers_.insert(target, reply);
        respond(socket, target);
    }
}

void FaviconTestServer::record(const QString& request) {
    requests_.append(request);
    emit requestReceived(request);
}

void FaviconTestServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connections_.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connections_.remove(socket);
            socket->deleteLater();
        });
    }
}

void FaviconTestServer::read(QTcpSocket* socket) {
    auto found = connections_.find(socket);
    if (found == connections_.end())
        return;
    Connection& connection = *found;
    connection.buffer += socket->readAll();
    bool progressed = true;
    while (progressed) {
        switch (connection.stage) {
        case Connection::Stage::greeting:
            progressed = readGreeting(socket, connection);
            break;
        case Connection::Stage::socksRequest:
            progressed = readSocksRequest(socket, connection);
            break;
        case Connection::Stage::http:
            readHttpRequest(socket, connection);
            return;
        }
    }
}

bool FaviconTestServer::readGreeting(QTcpSocket* socket, Connection& connection) {
    const QByteArray& in = connection.buffer;
    if (in.size() < 2 || in.size() < 2 + quint8(in[1]))
        return false;
    if (in[0] != socksVersion) {
        socket->abort();
        return false;
    }
    connection.buffer.remove(0, 2 + quint8(in[1]));
    socket->write(QByteArray("\x05\x00", 2)); // no authentication
    connection.stage = Connection::Stage::socksRequest;
    return true;
}

bool FaviconTestServer::readSocksRequest(QTcpSocket* socket, Connection& connection) {
    const QByteArray& in = connection.buffer;
    if (in.size() < 5)
        return false;
    const quint8 type = quint8(in[3]);
    qsizetype addressEnd = 0;
    QString host;
    if (type == 0x03) { // a host name: what the client sends for names it did not resolve
        addressEnd = 5 + quint8(in[4]);
        if (in.size() < addressEnd + 2)
            return false;
        host = QString::fromLatin1(in.mid(5, quint8(in[4]))).toLower();
    } else if (type == 0x01) {
        addressEnd = 4 + 4;
        if (in.size() < addressEnd + 2)
            return false;
        host = QHostAddress(qFromBigEndian<quint32>(in.constData() + 4)).toString();
    } else {
        socket->abort();
        return false;
    }
    const quint16 port = qFromBigEndian<quint16>(in.constData() + addressEnd);
    connection.buffer.remove(0, addressEnd + 2);
    if (port != 80) {
        record(QStringLiteral("CONNECT %1:%2").arg(host).arg(port));
        socket->write(socksRefused);
        socket->disconnectFromHost();
        return false;
    }
    connection.host = host;
    socket->write(socksGranted);
    connection.stage = Connection::Stage::http;
    return true;
}

bool FaviconTestServer::readHttpRequest(QTcpSocket* socket, Connection& connection) {
    const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headEnd < 0 || connection.hanging)
        return false;
    const QList<QByteArray> requestLine =
        connection.buffer.left(connection.buffer.indexOf("\r\n")).split(' ');
    connection.buffer.clear();
    const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
    const QString method = QString::fromLatin1(requestLine.value(0));
    const QString target = QStringLiteral("http://%1%2").arg(connection.host, path);
    record(QStringLiteral("%1 %2").arg(method, target));
    respond(socket, target);
    return true;
}

void FaviconTestServer::respond(QTcpSocket* socket, const QString& target) {
    Answer reply;
    reply.status = 404;
    reply.contentType = "text/plain";
    reply.body = "not found";
    reply = answers_.value(target, reply);
    if (reply.held) {
        connections_[socket].hanging = true;
        held_.append({socket, target});
        return;
    }
    if (reply.hang) {
        connections_[socket].hanging = true;
        return;
    }
    if (reply.drop) {
        socket->disconnectFromHost();
        return;
    }
    auto send = [this, socket, reply, target] {
        if (!connections_.contains(socket))
            return; // the client gave up meanwhile
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) +
            "\r\nContent-Type: " + reply.contentType +
            "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
            (reply.location.isEmpty() ? QByteArray() : "\r\nLocation: " + reply.location) +
            "\r\nConnection: close\r\n\r\n";
        socket->write(head + reply.body);
        socket->disconnectFromHost();
        emit answered(target);
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, socket, send);
    else
        send();
}
