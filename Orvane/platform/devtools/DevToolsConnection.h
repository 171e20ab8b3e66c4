#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

// A blocking client of one browser's DevTools endpoint (the browser-wide WebSocket). It lives on
// the thread that uses it (the script execution thread) and runs a short local event loop for
// each call, bounded by the call's time limit. The connection stays open across calls and is
// reopened when lost: a browser whose remote debugging was switched on from its settings asks
// the user to consent to every new connection.
class DevToolsConnection {
public:
    explicit DevToolsConnection(QUrl browserUrl);
    ~DevToolsConnection();
    DevToolsConnection(const DevToolsConnection&) = delete;
    DevToolsConnection& operator=(const DevToolsConnection&) = delete;

    struct Reply {
        std::optional<QJsonObject> result; // none on failure
        QString error;                     // the protocol's message, or why the call failed
        bool answered = false;             // the browser answered (with a result or an error)
    };

    QUrl url() const { return url_; }
    // Opens the connection unless it is open; false with `error` when it cannot be opened.
    bool ensureOpen(int timeoutMs, QString* error = nullptr);
    bool isOpen() const;
    // The endpoint answered the handshake with HTTP 403: the user declined the connection.
    bool wasRefused() const { return refused_; }

    // `sessionId` addresses a target the connection attached to (flat sessions).
    Reply call(const QString& method, const QJsonObject& params, int timeoutMs,
               const QString& sessionId = {});

private:
    void received(const QString& message);
    bool runUntil(const std::function<bool()>& done, int timeoutMs);

    QUrl url_;
    std::unique_ptr<QWebSocket> socket_;
    qint64 nextId_ = 1;
    QHash<qint64, QJsonObject> replies_;
    QString lastError_;
    bool refused_ = false;
};
