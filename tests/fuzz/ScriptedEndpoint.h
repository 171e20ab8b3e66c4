#pragma once

// A WebSocket endpoint on 127.0.0.1 that answers each request with the next of the fuzz input's
// messages: a browser whose every message is hostile. "$ID" in a message becomes the request's
// id; a message may carry several frames separated by 0x1e (events, duplicates, garbage). When
// the frames gave no answer to the request, or the messages ran out, a plain answer follows so
// that no call waits for its time limit.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>

class ScriptedEndpoint final : public QObject {
public:
    // `plainAnswer`: the answer when the fuzz input has none, by request id and method.
    explicit ScriptedEndpoint(std::function<QByteArray(qint64, const QString&)> plainAnswer)
        : plainAnswer_(std::move(plainAnswer)) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QWebSocket::textMessageReceived, socket,
                        [this, socket](const QString& text) { answer(socket, text); });
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    void setMessages(QList<QByteArray> messages) {
        messages_ = std::move(messages);
        next_ = 0;
    }
    // Closes every connection (between inputs).
    void dropConnections() {
        for (QWebSocket* socket : findChildren<QWebSocket*>()) {
            socket->abort();
            socket->deleteLater();
        }
    }

private:
    void answer(QWebSocket* socket, const QString& text) {
        const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
        const qint64 id = request.value(QStringLiteral("id")).toInteger();
        const QString method = request.value(QStringLiteral("method")).toString();
        bool answered = false;
        if (next_ < messages_.size()) {
            const QByteArray idText = QByteArray::number(id);
            for (QByteArray frame : messages_.at(next_++).split('\x1e')) {
                frame.replace("$ID", idText);
                // only a frame the client can read as the answer counts as one
                const QJsonValue answerId = QJsonDocument::fromJson(frame).object().value(
                    QStringLiteral("id"));
                answered = answered || (answerId.isDouble() && answerId.toInteger() == id);
                socket->sendTextMessage(QString::fromUtf8(frame));
            }
        }
        if (!answered)
            socket->sendTextMessage(QString::fromUtf8(plainAnswer_(id, method)));
    }

    QWebSocketServer server_{QStringLiteral("fuzz"), QWebSocketServer::NonSecureMode};
    std::function<QByteArray(qint64, const QString&)> plainAnswer_;
    QList<QByteArray> messages_;
    qsizetype next_ = 0;
};
