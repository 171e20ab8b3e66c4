#pragma once

#include <QDeadlineTimer>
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
// reopened when lost.
//
// Consent: a browser whose remote debugging was turned on from its settings (chrome://inspect)
// holds every new handshake open and asks its user, in a dialog, whether to allow it; a dropped
// handshake leaves its dialog open, and each new one queues another. So a handshake the browser
// holds past the first call's limit is kept, one per connection, and later calls only look
// whether it was answered, without waiting: Allow opens the connection, a decline (HTTP 403)
// is remembered and no handshake is tried again until allowAsking() (the user asked for it). A
// question unanswered for `consentLimitMs` is given up quietly, and not asked again either.
//
// Only answers someone waits for are kept (a late answer to a call that gave up is dropped), and a
// message may be at most `maxMessageSize` long: the endpoint is another program.
class DevToolsConnection {
public:
    // 10,000 tab targets take about 4 MiB; a single URL may be 2 MiB long
    static constexpr qint64 maxMessageSize = 8 * 1024 * 1024;
    static constexpr int defaultConsentLimitMs = 120000;
    // how long a call looks at a held handshake for its answer
    static constexpr int answerPollMs = 20;

    explicit DevToolsConnection(QUrl browserUrl, int consentLimitMs = defaultConsentLimitMs);
    ~DevToolsConnection();
    DevToolsConnection(const DevToolsConnection&) = delete;
    DevToolsConnection& operator=(const DevToolsConnection&) = delete;

    struct Reply {
        std::optional<QJsonObject> result; // none on failure
        QString error;                     // the protocol's message, or why the call failed
        bool answered = false;             // the browser answered (with a result or an error)
    };

    QUrl url() const { return url_; }
    // Opens the connection unless it is open; false with `error` when it cannot be opened. A
    // handshake the browser holds (it asks its user) is waited for `timeoutMs` the first time,
    // then only looked at.
    bool ensureOpen(int timeoutMs, QString* error = nullptr);
    bool isOpen() const;
    // The browser holds Orvane's handshake while it asks its user whether to allow it.
    bool isAsking() const { return handshakeHeld_; }
    // The endpoint answered the handshake with HTTP 403: the user declined the connection.
    bool wasRefused() const { return refused_; }
    // The browser's question went unanswered for the consent limit and was given up.
    bool wasGivenUp() const { return givenUp_; }
    // The user asked to be asked again: the next call may start a new handshake.
    void allowAsking();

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

    // Starts a handshake, or looks at the held one; true once the connection is open.
    bool handshake(int timeoutMs);

    QUrl url_;
    int consentLimitMs_;
    std::unique_ptr<QWebSocket> socket_;
    QDeadlineTimer consentDeadline_; // for the handshake in progress
    bool handshakeHeld_ = false;
    bool givenUp_ = false;
    qint64 nextId_ = 1;
    QSet<qint64> awaited_; // calls still waiting for their answer
    QHash<qint64, QJsonObject> replies_;
    QString lastError_;
    bool refused_ = false;
};
