#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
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
//
// Only answers someone waits for are kept (a late answer to a call that gave up is dropped), and a
// message may be at most `maxMessageSize` long: the endpoint is another program.
class DevToolsConnection {
public:
    // 10,000 tab targets take about 4 MiB; a single URL may be 2 MiB long
    static constexpr qint64 maxMessageSize = 8 * 1024 * 1024;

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

    // `sessionId` addresses a target the connection attached to (flat sessions). Opening the
    // connection and the answer share the one limit.
    Reply call(const QString& method, const QJsonObject& params, int timeoutMs,
               const QString& sessionId = {});

    struct Request {
        QString method;
        QJsonObject params;
    };
    // Sends all requests at once and waits for all answers within the one limit; one reply per
    // request, in order.
    QList<Reply> callAll(const QList<Request>& requests, int timeoutMs);

private:
    void received(const QString& message);
    bool runUntil(const std::function<bool()>& done, int timeoutMs);
    qint64 send(const QString& method, const QJsonObject& params, const QString& sessionId);
    Reply take(qint64 id, const QString& method, bool stillOpen);

    QUrl url_;
    std::unique_ptr<QWebSocket> socket_;
    qint64 nextId_ = 1;
    QSet<qint64> awaited_; // calls still waiting for their answer
    QHash<qint64, QJsonObject> replies_;
    QString lastError_;
    bool refused_ = false;
};
