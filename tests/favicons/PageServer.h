#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// Web pages on 127.0.0.1 (an ephemeral port) for the page previews: each path answers with the
// page it was given, a redirect, or never (held, for the load time limit), whatever query follows
// it; every request is counted per path, and its whole target (path and query, as sent) is
// kept. Anything else is 404.
class PageServer final : public QObject {
public:
    PageServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket,
                        [this, socket] { onReadyRead(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    buffers_.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    void page(const QString& path, const QByteArray& html) { pages_.insert(path, html); }
    void redirect(const QString& path, const QString& to) { redirects_.insert(path, to); }
    void hold(const QString& path) { held_.insert(path); }

    QUrl url(const QString& path, const QString& scheme = QStringLiteral("http")) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(path));
    }
    quint16 port() const { return server_.serverPort(); }
    int requests(const QString& path) const { return requests_.value(path); }
    // The request targets of that path as they arrived, in order ("/p.html?q=…").
    QStringList targets(const QString& path) const { return targets_.value(path); }

private:
    void onReadyRead(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffer.remove(0, end + 4);
        const QString target = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : "";
        const QString path = target.left(target.indexOf(u'?'));
        ++requests_[path];
        targets_[path].append(target);
        if (held_.contains(path))
            return; // the load time limit has to end this one
        QByteArray head = "HTTP/1.1 404 Not Found\r\n";
        QByteArray body;
        if (pages_.contains(path)) {
            head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                   "Cache-Control: no-store\r\n";
            body = pages_.value(path);
        } else if (redirects_.contains(path)) {
            head = "HTTP/1.1 302 Found\r\nLocation: " + redirects_.value(path).toLatin1() + "\r\n";
        }
        socket->write(head + "Content-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QHash<QTcpSocket*, QByteArray> buffers_;
    QHash<QString, QByteArray> pages_;
    QHash<QString, QString> redirects_;
    QSet<QString> held_;
    QHash<QString, int> requests_;
    QHash<QString, QStringList> targets_;
    QTcpServer server_; // last: its sockets go while the state they report to is still there
};
