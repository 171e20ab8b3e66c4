#include "Orvane/platform/bidi/BiDiConnection.h"

#include "Orvane/support/SingleResume.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <qcoro/qcorotimer.h>

#include <algorithm>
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

// The TCP socket under the WebSocket (its descriptor goes to the session's keeper).
int descriptorOf(QWebSocket& socket) {
    const QTcpSocket* tcp = socket.findChild<QTcpSocket*>();
    return tcp ? int(tcp->socketDescriptor()) : -1;
}

// The browser keeps a session whose socket closed, locking every later client out, and a
// session.end that arrives with the socket's closing may find the session already detached:
// the socket stays open until the browser answered (or a short while passed). Answered, the
// keeper stands down and the record goes; unanswered, the keeper takes the session over (and
// Orvane sends no closing frame of its own that could come before the keeper's session.end).
void endSessionThenClose(QWebSocket* socket, qint64 id, std::shared_ptr<BiDiSessionKeeper> keeper,
                         std::optional<BiDiSessionRecord> record) {
    constexpr int answerWaitMs = 2000;
    ++endingSessions;
    struct Ending {
        std::shared_ptr<BiDiSessionKeeper> keeper;
        std::optional<BiDiSessionRecord> record;
        bool ended = false;
    };
    auto ending = std::make_shared<Ending>(Ending{std::move(keeper), std::move(record)});
    const auto finish = [socket, ending](bool answered) {
        if (std::exchange(ending->ended, true))
            return;
        --endingSessions;
        if (answered || !ending->keeper) {
            if (ending->record)
                ending->record->remove();
            ending->keeper.reset(); // stands down
            socket->close();
        } else {
            ending->keeper->handOver();
            socket->abort();
        }
        socket->deleteLater();
    };
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [finish, id](const QString& text) {
                         const QJsonObject answer = QJsonDocument::fromJson(text.toUtf8()).object();
                         if (answer.value(QStringLiteral("id")).toInteger() == id)
                             finish(true);
                     });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [finish] { finish(true); });
    QTimer::singleShot(answerWaitMs, socket, [finish] { finish(false); });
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

BiDiConnection::BiDiConnection(QUrl url, qint64 expectedPid, QObject* parent, int openLimitMs)
    : QObject(parent)
    , url_(std::move(url))
    , expectedPid_(expectedPid)
    , openLimitMs_(openLimitMs) {}

BiDiConnection::~BiDiConnection() {
    if (socket_)
        dropSocket();
    for (const auto& pending : std::as_const(pending_))
        pending->resumeWith(failure(QStringLiteral("the connection was closed")));
    // resumed once this object is gone (queued), so nobody resumed finds it half destroyed
    for (const auto& waiter : std::as_const(openWaiters_))
        waiter->resumeWith(false);
}

void BiDiConnection::finishEndingSessions(QDeadlineTimer deadline) {
    while (endingSessions > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // outside any event loop deleteLater() waits for one that never comes
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QCoro::Task<bool> BiDiConnection::ensureSession(QDeadlineTimer deadline) {
    if (state_ == State::closed)
        openSession(QDeadlineTimer(openLimitMs_)); // runs on by itself; callers wait below
    if (state_ != State::opening)
        co_return state_ == State::open;
    auto waiter = std::make_shared<SingleResume<bool>>(resumeContext());
    openWaiters_.append(waiter);
    armDeadline(waiter, deadline, false);
    co_return co_await waiter->suspend();
}

QCoro::Task<bool> BiDiConnection::openSession(QDeadlineTimer deadline) {
    state_ = State::opening;
    openFailure_.clear();
    failureKind_ = OpenFailure::none;
    sessionNewPending_ = false;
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
        failureKind_ = deadline.hasExpired() ? OpenFailure::timedOut : OpenFailure::unreachable;
        openFailure_ = deadline.hasExpired() ? QStringLiteral("the endpoint did not answer in time")
                                             : QStringLiteral("cannot connect to %1: %2")
                                                   .arg(url_.toString(), socket_->errorString());
        finishOpening(false);
        co_return false;
    }
    connect(socket_.get(), &QWebSocket::disconnected, this,
            [this] { lost(QStringLiteral("the browser closed the connection")); });
    acknowledgeArrivalsAtOnce(*socket_);
    // from here on a session may exist: written down, and kept by a process of its own should
    // Orvane end without ending it
    record_ = BiDiSessionRecord::forConnection(expectedPid_, url_.port());
    keeper_ = BiDiSessionKeeper::start(descriptorOf(*socket_), record_->path());
    record_->keeperPid = keeper_ ? keeper_->pid() : 0;
    record_->write();
    // only what is needed: no capabilities, so the session changes nothing in the browser
    const QString method = QStringLiteral("session.new");
    const QJsonObject params{{QStringLiteral("capabilities"), QJsonObject{}}};
    BiDiReply reply;
    for (;;) {
        sessionNewPending_ = true;
        auto asking = send(method, params, deadline);
        reply = co_await asking;
        if (!alive)
            co_return false;
        sessionNewPending_ = !reply.answered;
        if (reply.result || reply.error != QLatin1String("session not created"))
            break;
        // the browser holds a session already: an earlier Orvane's whose keeper is ending it
        // (wait for it and ask again), one an earlier Orvane left behind, or another client's
        auto waiting = waitForEarlierKeepers(deadline);
        if (!co_await waiting || !alive)
            break;
    }
    if (!alive)
        co_return false;
    if (!reply.result) {
        if (reply.error == QLatin1String("session not created")) {
            // an earlier Orvane's session, unless a running Orvane holds it
            const QList<BiDiSessionRecord> others =
                BiDiSessionRecord::othersFor(expectedPid_, record_ ? record_->path() : QString());
            const bool leftBehind =
                !others.isEmpty() &&
                std::none_of(others.begin(), others.end(),
                             [](const BiDiSessionRecord& r) { return r.isHeldByRunningOrvane(); });
            failureKind_ = leftBehind ? OpenFailure::sessionLeftBehind : OpenFailure::sessionTaken;
            openFailure_ =
                leftBehind
                    ? QStringLiteral("the browser still holds the session of an earlier Orvane "
                                     "that ended without closing it (%1)")
                          .arg(reply.message)
                    : QStringLiteral("another WebDriver client holds the browser's only "
                                     "session (%1)")
                          .arg(reply.message);
        } else {
            failureKind_ = reply.timedOut ? OpenFailure::timedOut : OpenFailure::other;
            openFailure_ = reply.message;
        }
        finishOpening(false);
        co_return false;
    }
    if (record_) {
        record_->sessionId = reply.result->value(QStringLiteral("sessionId")).toString();
        record_->write();
    }
    const qint64 pid = reply.result->value(QStringLiteral("capabilities"))
                           .toObject()
                           .value(QStringLiteral("moz:processID"))
                           .toInteger(expectedPid_);
    if (expectedPid_ != 0 && pid != expectedPid_) {
        failureKind_ = OpenFailure::other;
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
    std::shared_ptr<BiDiSessionKeeper> keeper(std::move(keeper_));
    std::optional<BiDiSessionRecord> record = std::exchange(record_, std::nullopt);
    if (state_ == State::open) {
        endSessionThenClose(socket, nextId_++, keeper, record);
        return;
    }
    if (sessionNewPending_ && keeper) {
        // session.new is on its way: the session it makes is the keeper's to end
        if (record) {
            record->handedOver = true;
            record->write();
        }
        keeper->handOver();
    } else if (record) {
        record->remove(); // no session was made
    }
    closeLater(socket); // no closing frame that could come before the keeper's session.end
}

QCoro::Task<bool> BiDiConnection::waitForEarlierKeepers(QDeadlineTimer deadline) {
    constexpr auto poll = std::chrono::milliseconds(50);
    constexpr qint64 longestWaitMs = 3000; // a keeper ends a session in milliseconds
    qint64 waitMs = longestWaitMs;
    if (!deadline.isForever())
        waitMs = std::min<qint64>(waitMs, deadline.remainingTime() - 100);
    const QDeadlineTimer until(std::max<qint64>(waitMs, 0));
    const QString own = record_ ? record_->path() : QString();
    const auto beingEnded = [&] {
        const QList<BiDiSessionRecord> others = BiDiSessionRecord::othersFor(expectedPid_, own);
        return std::any_of(others.begin(), others.end(),
                           [](const BiDiSessionRecord& r) { return r.isBeingEnded(); });
    };
    if (!beingEnded())
        co_return false;
    QPointer<BiDiConnection> alive(this);
    while (!until.hasExpired()) {
        co_await QCoro::sleepFor(poll);
        if (!alive)
            co_return false;
        if (!beingEnded())
            co_return true;
    }
    co_return false;
}

void BiDiConnection::finishOpening(bool opened) {
    if (!opened && socket_)
        dropSocket();
    state_ = opened ? State::open : State::closed;
    for (const auto& waiter : std::exchange(openWaiters_, {}))
        waiter->resumeWith(opened);
}

QCoro::Task<BiDiReply> BiDiConnection::call(QString method, QJsonObject params,
                                            QDeadlineTimer deadline) {
    QPointer<BiDiConnection> alive(this);
    auto opening = ensureSession(deadline);
    const bool open = co_await opening;
    if (!alive)
        co_return failure(QStringLiteral("the connection was closed"));
    if (!open && state_ == State::opening)
        co_return failure(QStringLiteral("the session is still being opened"), true);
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
    // the connection or the session is gone with it: nothing for the keeper to end
    keeper_.reset();
    if (record_)
        record_->remove();
    record_.reset();
    if (state_ != State::opening)
        state_ = State::closed;
}
