#include "Orvane/platform/devtools/DevToolsConnection.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>

DevToolsConnection::DevToolsConnection(QUrl browserUrl)
    : url_(std::move(browserUrl)) {}

DevToolsConnection::~DevToolsConnection() = default;

bool DevToolsConnection::isOpen() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool DevToolsConnection::ensureOpen(int timeoutMs, QString* error) {
    if (isOpen())
        return true;
    // no Origin header: the endpoint only accepts origin-less clients unless told otherwise
    socket_ = std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::VersionLatest);
    socket_->setMaxAllowedIncomingMessageSize(256 * 1024 * 1024);
    refused_ = false;
    lastError_.clear();
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived,
                     [this](const QString& message) { received(message); });
    QObject::connect(socket_.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                     [this](auto) {
                         lastError_ = socket_->errorString();
                         if (lastError_.contains(QLatin1String("403")))
                             refused_ = true;
                     });
    socket_->open(url_);
    const bool opened = runUntil(
        [this] {
            return socket_->state() == QAbstractSocket::ConnectedState || !lastError_.isEmpty() ||
                   socket_->state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    if (opened && isOpen())
        return true;
    if (error)
        *error =
            lastError_.isEmpty() ? QStringLiteral("DevTools endpoint did not answer") : lastError_;
    socket_.reset();
    return false;
}

DevToolsConnection::Reply DevToolsConnection::call(const QString& method, const QJsonObject& params,
                                                   int timeoutMs, const QString& sessionId) {
    QString error;
    if (!ensureOpen(timeoutMs, &error))
        return {std::nullopt, error};
    const qint64 id = nextId_++;
    QJsonObject request{{QStringLiteral("id"), id},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (!sessionId.isEmpty())
        request.insert(QStringLiteral("sessionId"), sessionId);
    socket_->sendTextMessage(
        QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    const bool answered = runUntil([&] { return replies_.contains(id) || !isOpen(); }, timeoutMs);
    if (!replies_.contains(id)) {
        return {std::nullopt, answered ? QStringLiteral("DevTools connection closed")
                                       : QStringLiteral("DevTools call %1 timed out").arg(method)};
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
    // events are not subscribed to; only answers to our calls matter
    if (object.contains(QStringLiteral("id")))
        replies_.insert(object.value(QStringLiteral("id")).toInteger(), object);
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
