#include "Orvane/platform/bidi/BiDiConnection.h"

#include "Orvane/support/SingleResume.h"
#include "Orvane/support/WaiterQueue.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
BiDiReply failure(QString message, bool timedOut = false) {
    BiDiReply reply;
    reply.message = std::move(message);
    reply.timedOut = timedOut;
    return reply;
}

// Callers are resumed through the application object, which outlives every connection.
QObject* resumeContext() {
    return QCoreApplication::instance();
}

void closeLater(QWebSocket* socket) {
    socket->abort();
    socket->deleteLater();
}

// Firefox writes an answer's frame header and its body apart, and holds the body until the
// header is acknowledged; a delayed acknowledgement then adds 40 ms to half the answers.
// Acknowledging every arrival at once keeps a listing of hundreds of tabs at a few ms.
void acknowledgeArrivalsAtOnce(QWebSocket& socket) {
    QTcpSocket* tcp = socket.findChild<QTcpSocket*>();
    if (!tcp)
        return;
    QObject::connect(tcp, &QIODevice::readyRead, tcp, [tcp] {
        const int on = 1;
        ::setsockopt(int(tcp->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    });
}

// Sockets still ending their sessions (main thread only).
int endingSessions = 0;

// The browser keeps a session whose socket closed, locking every later client out, and a
// session.end that arrives with the socket's closing may find the session already detached:
// the socket stays open until the browser answered (or a short while passed).
void endSessionThenClose(QWebSocket* socket, qint64 id) {
    constexpr int answerWaitMs = 2000;
    ++endingSessions;
    auto ended = std::make_shared<bool>(false);
    const auto close = [socket, ended] {
        if (std::exchange(*ended, true))
            return;
        --endingSessions;
        socket->close();
        socket->deleteLater();
    };
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [close, id](const QString& text) {
                         const QJsonObject answer = QJsonDocument::fromJson(text.toUtf8()).object();
                         if (answer.value(QStringLiteral("id")).toInteger() == id)
                             close();
                     });
    QObject::connect(socket, &QWebSocket::disconnected, socket, close);
    QTimer::singleShot(answerWaitMs, socket, close);
    socket->sendTextMessage(
        QStringLiteral(R"({"id":%1,"method":"session.end","params":{}})").arg(id));
}

// Resumes `waiter` with `value` when the deadline passes (a forever deadline never does).
template <typename T>
void armDeadline(const std::shared_ptr<SingleResume<T>>& waiter, QDeadlineTimer deadline, T value) {
    if (deadline.isForever())
        return;
    QTimer::singleShot(std::max<qint64>(0, deadline.remainingTime()), resumeContext(),
                       [waiter, value] { waiter->resumeWith(value); });
}
} // namespace

BiDiConnection::BiDiConnection(QUrl url, qint64 expectedPid, QObject* parent)
    : QObject(parent)
    , url_(std::move(url))
    , expectedPid_(expectedPid)
    , openWaiters_(std::make_unique<WaiterQueue<bool>>()) {}

BiDiConnection::~BiDiConnection() {
    if (socket_)
        dropSocket();
    for (const auto& pending : std::as_const(pending_))
        pending->resumeWith(failure(QStringLiteral("the connection was closed")));
    // resumed once this object is gone, so nobody resumed finds it half destroyed
    std::shared_ptr<WaiterQueue<bool>> waiters(openWaiters_.release());
    QTimer::singleShot(0, resumeContext(), [waiters] { waiters->resumeAll(false); });
}

void BiDiConnection::finishEndingSessions(QDeadlineTimer deadline) {
    while (endingSessions > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // outside any event loop deleteLater() waits for one that never comes
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QCoro::Task<bool> BiDiConnection::ensureSession(QDeadlineTimer deadline) {
    if (state_ == State::open)
        co_return true;
    if (state_ == State::opening) {
        auto waiting = openWaiters_->wait();
        co_return co_await waiting;
    }
    auto opening = openSession(deadline);
    co_return co_await opening;
}

QCoro::Task<bool> BiDiConnection::openSession(QDeadlineTimer deadline) {
    state_ = State::opening;
    openFailure_.clear();
    socket_ = std::make_unique<QWebSocket>();
    connect(socket_.get(), &QWebSocket::textMessageReceived, this, &BiDiConnection::received);
    auto connected = std::make_shared<SingleResume<bool>>(resumeContext());
    connect(socket_.get(), &QWebSocket::connected, this,
            [connected] { connected->resumeWith(true); });
    connect(socket_.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [connected] { connected->resumeWith(false); });
    armDeadline(connected, deadline, false);
    QPointer<BiDiConnection> alive(this);
    auto connecting = connected->suspend([this] { socket_->open(url_); });
    const bool reached = co_await connecting;
    if (!alive)
        co_return false;
    if (!reached) {
        openFailure_ = deadline.hasExpired() ? QStringLiteral("the endpoint did not answer in time")
                                             : QStringLiteral("cannot connect to %1: %2")
                                                   .arg(url_.toString(), socket_->errorString());
        finishOpening(false);
        co_return false;
    }
    connect(socket_.get(), &QWebSocket::disconnected, this,
            [this] { lost(QStringLiteral("the browser closed the connection")); });
    acknowledgeArrivalsAtOnce(*socket_);
    // only what is needed: no capabilities, so the session changes nothing in the browser
    const QString method = QStringLiteral("session.new");
    const QJsonObject params{{QStringLiteral("capabilities"), QJsonObject{}}};
    auto asking = send(method, params, deadline);
    const BiDiReply reply = co_await asking;
    if (!alive)
        co_return false;
    if (!reply.result) {
        openFailure_ = reply.error == QLatin1String("session not created")
                           ? QStringLiteral("another WebDriver client holds the browser's only "
                                            "session (%1)")
                                 .arg(reply.message)
                           : reply.message;
        finishOpening(false);
        co_return false;
    }
    const qint64 pid = reply.result->value(QStringLiteral("capabilities"))
                           .toObject()
                           .value(QStringLiteral("moz:processID"))
                           .toInteger(expectedPid_);
    if (expectedPid_ != 0 && pid != expectedPid_) {
        openFailure_ =
            QStringLiteral("the endpoint belongs to process %1, not %2").arg(pid).arg(expectedPid_);
        state_ = State::open; // ours now: end it on the way out
        finishOpening(false);
        co_return false;
    }
    finishOpening(true);
    co_return true;
}

void BiDiConnection::dropSocket() {
    QObject::disconnect(socket_.get(), nullptr, this, nullptr);
    QWebSocket* socket = socket_.release();
    if (state_ == State::open)
        endSessionThenClose(socket, nextId_++);
    else
        closeLater(socket);
}

void BiDiConnection::finishOpening(bool opened) {
    if (!opened && socket_)
        dropSocket();
    state_ = opened ? State::open : State::closed;
    openWaiters_->resumeAll(opened);
}

QCoro::Task<BiDiReply> BiDiConnection::call(QString method, QJsonObject params,
                                            QDeadlineTimer deadline) {
    QPointer<BiDiConnection> alive(this);
    auto opening = ensureSession(deadline);
    const bool open = co_await opening;
    if (!alive)
        co_return failure(QStringLiteral("the connection was closed"));
    if (!open)
        co_return failure(openFailure_, deadline.hasExpired());
    auto sending = send(std::move(method), std::move(params), deadline);
    BiDiReply reply = co_await sending;
    if (alive && reply.error == QLatin1String("invalid session id"))
        lost(QStringLiteral("the browser ended the session"));
    co_return reply;
}

QCoro::Task<BiDiReply> BiDiConnection::send(QString method, QJsonObject params,
                                            QDeadlineTimer deadline) {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        co_return failure(QStringLiteral("not connected"));
    if (deadline.hasExpired())
        co_return failure(QStringLiteral("timed out"), true);
    const qint64 id = nextId_++;
    auto pending = std::make_shared<Pending>(resumeContext());
    pending_.insert(id, pending);
    armDeadline(pending, deadline, failure(QStringLiteral("timed out"), true));
    const QJsonObject command{{QStringLiteral("id"), id},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params}};
    const QString text = QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact));
    QPointer<BiDiConnection> alive(this);
    auto answer = pending->suspend([this, text] { socket_->sendTextMessage(text); });
    BiDiReply reply = co_await answer;
    if (alive)
        pending_.remove(id);
    co_return reply;
}

void BiDiConnection::received(const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (!id.isDouble())
        return; // an event, or an error about a message we could not have sent
    const std::shared_ptr<Pending> pending = pending_.take(id.toInteger());
    if (!pending)
        return; // answered after its deadline
    BiDiReply reply;
    reply.answered = true;
    if (message.value(QStringLiteral("type")).toString() == QLatin1String("success")) {
        reply.result = message.value(QStringLiteral("result")).toObject();
    } else {
        reply.error = message.value(QStringLiteral("error")).toString();
        reply.message = message.value(QStringLiteral("message")).toString();
    }
    pending->resumeWith(std::move(reply));
}

void BiDiConnection::lost(const QString& why) {
    const auto pending = std::exchange(pending_, {});
    for (const auto& waiter : pending)
        waiter->resumeWith(failure(why));
    if (socket_) {
        QObject::disconnect(socket_.get(), nullptr, this, nullptr);
        closeLater(socket_.release());
    }
    if (state_ != State::opening)
        state_ = State::closed;
}
