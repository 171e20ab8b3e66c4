#include "Orvane/platform/devtools/DevToolsConnection.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>

DevToolsConnection::DevToolsConnection(QUrl browserUrl, int consentLimitMs)
    : url_(std::move(browserUrl))
    , consentLimitMs_(consentLimitMs) {}

DevToolsConnection::~DevToolsConnection() = default;

bool DevToolsConnection::isOpen() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void DevToolsConnection::allowAsking() {
    refused_ = false;
    givenUp_ = false;
}

bool DevToolsConnection::ensureOpen(int timeoutMs, QString* error) {
    if (isOpen())
        return true;
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // the user answered, or never did: not asked again until they ask for it
    if (refused_)
        return fail(QStringLiteral("the user declined the connection"));
    if (givenUp_)
        return fail(QStringLiteral("the browser's question whether to allow the connection went "
                                   "unanswered"));
    if (handshake(timeoutMs))
        return true;
    if (handshakeHeld_) {
        if (!consentDeadline_.hasExpired())
            return fail(QStringLiteral("the browser is asking whether to allow the connection"));
        // given up quietly: its dialog stays, but no second one is put beside it
        socket_.reset();
        handshakeHeld_ = false;
        givenUp_ = true;
        return fail(QStringLiteral("the browser's question whether to allow the connection went "
                                   "unanswered"));
    }
    const QString why =
        lastError_.isEmpty() ? QStringLiteral("DevTools endpoint did not answer") : lastError_;
    socket_.reset();
    return fail(why);
}

bool DevToolsConnection::handshake(int timeoutMs) {
    const auto settled = [this] {
        return socket_->state() == QAbstractSocket::ConnectedState || !lastError_.isEmpty() ||
               socket_->state() == QAbstractSocket::UnconnectedState;
    };
    if (handshakeHeld_) {
        // the question is open: only look whether it was answered meanwhile
        runUntil(settled, answerPollMs);
    } else {
        // no Origin header: the endpoint only accepts origin-less clients unless told otherwise
        socket_ = std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::VersionLatest);
        socket_->setMaxAllowedIncomingMessageSize(maxMessageSize);
        refused_ = false;
        lastError_.clear();
        consentDeadline_ = QDeadlineTimer(consentLimitMs_);
        QObject::connect(socket_.get(), &QWebSocket::textMessageReceived,
                         [this](const QString& message) { received(message); });
        QObject::connect(socket_.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [this](auto) {
                             lastError_ = socket_->errorString();
                             if (lastError_.contains(QLatin1String("403")))
                                 refused_ = true;
                         });
        socket_->open(url_);
        runUntil(settled, timeoutMs);
    }
    // still in the handshake, nothing failed: the browser holds it while it asks its user
    handshakeHeld_ = !settled();
    return isOpen();
}

DevToolsConnection::Reply DevToolsConnection::call(const QString& method, const QJsonObject& params,
                                                   int timeoutMs, const QString& sessionId) {
    const QDeadlineTimer deadline(timeoutMs);
    QString error;
    if (!ensureOpen(timeoutMs, &error))
        return {std::nullopt, error};
    const qint64 id = send(method, params, sessionId);
    runUntil([&] { return replies_.contains(id) || !isOpen(); },
             int(std::max<qint64>(deadline.remainingTime(), 0)));
    return take(id, method, isOpen());
}

QList<DevToolsConnection::Reply> DevToolsConnection::callAll(const QList<Request>& requests,
                                                             int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QList<Reply> replies;
    QString error;
    if (!ensureOpen(timeoutMs, &error)) {
        for (qsizetype i = 0; i < requests.size(); ++i)
            replies.append({std::nullopt, error});
        return replies;
    }
    QList<qint64> ids;
    for (const Request& request : requests)
        ids.append(send(request.method, request.params, {}));
    const auto allAnswered = [&] {
        return !isOpen() || std::all_of(ids.begin(), ids.end(),
                                        [&](qint64 id) { return replies_.contains(id); });
    };
    runUntil(allAnswered, int(std::max<qint64>(deadline.remainingTime(), 0)));
    const bool stillOpen = isOpen();
    for (qsizetype i = 0; i < ids.size(); ++i)
        replies.append(take(ids[i], requests[i].method, stillOpen));
    return replies;
}

qint64 DevToolsConnection::send(const QString& method, const QJsonObject& params,
                                const QString& sessionId) {
    const qint64 id = nextId_++;
    QJsonObject request{{QStringLiteral("id"), id},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (!sessionId.isEmpty())
        request.insert(QStringLiteral("sessionId"), sessionId);
    awaited_.insert(id);
    socket_->sendTextMessage(
        QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    return id;
}

DevToolsConnection::Reply DevToolsConnection::take(qint64 id, const QString& method,
                                                   bool stillOpen) {
    awaited_.remove(id);
    if (!replies_.contains(id)) {
        return {std::nullopt, stillOpen ? QStringLiteral("DevTools call %1 timed out").arg(method)
                                        : QStringLiteral("DevTools connection closed")};
    }
    const QJsonObject reply = replies_.take(id);
    if (reply.contains(QStringLiteral("error"))) {
        return {std::nullopt,
                reply.value(QStringLiteral("error"))
                    .toObject()
                    .value(QStringLiteral("message"))
                    .toString(),
                true};
    }
    return {reply.value(QStringLiteral("result")).toObject(), {}, true};
}

void DevToolsConnection::received(const QString& message) {
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    // events are not subscribed to; only answers to calls still waiting matter
    const qint64 id = object.value(QStringLiteral("id")).toInteger(-1);
    if (awaited_.contains(id))
        replies_.insert(id, object);
}

bool DevToolsConnection::runUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // checked after everything the socket delivers
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, &loop, check);
    QObject::connect(socket_.get(), &QWebSocket::connected, &loop, check);
    QObject::connect(socket_.get(), &QWebSocket::disconnected, &loop, check);
    QObject::connect(socket_.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                     &loop, check);
    QObject::connect(socket_.get(), &QWebSocket::stateChanged, &loop, check);
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}
