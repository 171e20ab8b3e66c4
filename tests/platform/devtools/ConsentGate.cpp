#include "ConsentGate.h"

#include <QTcpSocket>

ConsentGate::ConsentGate(QUrl endpoint)
    : endpoint_(std::move(endpoint)) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = server_.nextPendingConnection()) {
            client->setParent(this);
            ++handshakes_;
            waiting_.append(client); // its handshake stays unread until the user answers
            connect(client, &QTcpSocket::disconnected, this,
                    [this, client] { waiting_.removeAll(client); });
        }
    });
}

QUrl ConsentGate::url() const {
    QUrl url = endpoint_;
    url.setPort(server_.serverPort());
    return url;
}

void ConsentGate::allow() {
    for (QTcpSocket* client : std::exchange(waiting_, {}))
        relay(client);
}

void ConsentGate::decline() {
    for (QTcpSocket* client : std::exchange(waiting_, {})) {
        client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
    }
}

// Bytes both ways between the client and the endpoint, the held handshake first.
void ConsentGate::relay(QTcpSocket* client) {
    auto* upstream = new QTcpSocket(client);
    connect(upstream, &QTcpSocket::connected, client, [client, upstream] {
        upstream->write(client->readAll());
        connect(client, &QTcpSocket::readyRead, upstream,
                [client, upstream] { upstream->write(client->readAll()); });
    });
    connect(upstream, &QTcpSocket::readyRead, client,
            [client, upstream] { client->write(upstream->readAll()); });
    connect(upstream, &QTcpSocket::disconnected, client,
            [client] { client->disconnectFromHost(); });
    connect(client, &QTcpSocket::disconnected, upstream,
            [upstream] { upstream->disconnectFromHost(); });
    upstream->connectToHost(QHostAddress::LocalHost, quint16(endpoint_.port()));
}
