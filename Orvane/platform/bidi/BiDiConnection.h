#pragma once

#include "Orvane/platform/bidi/BiDiSessionKeeper.h"
#include "Orvane/platform/bidi/BiDiSessionRecord.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QWebSocket;
template <typename T> class SingleResume;

// One answer of the browser, or why there is none.
struct BiDiReply {
    std::optional<QJsonObject> result; // none on failure
    QString error;         // the protocol's error code ("no such frame"), or empty when unanswered
    QString message;       // the protocol's message, or why the call failed
    bool answered = false; // the browser answered (with a result or an error)
    bool timedOut = false;
};

// A client of one browser's WebDriver BiDi endpoint (ws://127.0.0.1:<port>/session) holding one
// session for as long as it lives. It lives on the main thread and never blocks it: the socket
// is Qt's asynchronous one and every call suspends until its answer or its deadline, so many
// calls can be in flight at once (a listing asks for all titles together).
// The session is opened with the first call and ended when the connection is destroyed: the
// browser allows one session at a time and keeps a session whose socket merely closed, which
// would lock every later client (Orvane's next run included) out until the browser restarts.
// Should Orvane end without ending it (a crash, kill -9) or let the connection go in the middle
// of session.new, the session's keeper ends it (BiDiSessionKeeper), and every session is written
// down in the runtime directory (BiDiSessionRecord), so that a later run waits for a keeper
// still at work and tells a session left behind from another client's.
// When the socket is lost the next call opens a new one.
//
// Coroutine hazard: destroying the connection resumes its waiting callers with a failure; they
// must not touch the connection afterwards.
class BiDiConnection final : public QObject {
    Q_OBJECT
public:
    // `expectedPid`: the browser process this endpoint must belong to (0: not checked); the
    // browser tells its own process id when the session opens.
    // How long opening a session may take in all, whoever waits for it: a browser on a busy
    // machine may need longer than one listing waits, and an opening given up halfway leaves a
    // session for the keeper to end and the next attempt to wait for.
    static constexpr int defaultOpenLimitMs = 30000;

    explicit BiDiConnection(QUrl url, qint64 expectedPid = 0, QObject* parent = nullptr,
                            int openLimitMs = defaultOpenLimitMs);
    ~BiDiConnection() override;

    // What kept the last attempt from opening a session.
    enum class OpenFailure {
        none,
        unreachable, // no connection to the endpoint
        timedOut,
        sessionTaken,      // another client holds the browser's only session
        sessionLeftBehind, // an earlier Orvane's session, which no one else may end
        other,
    };

    QUrl url() const { return url_; }
    bool hasSession() const { return state_ == State::open; }
    // Why the last attempt to open the session failed (empty when it did not fail).
    QString openFailure() const { return openFailure_; }
    OpenFailure openFailureKind() const { return failureKind_; }

    // Opens the session unless it is open; false with openFailure() when it cannot, or when
    // `deadline` comes first (the opening goes on within its own limit for the next caller).
    QCoro::Task<bool> ensureSession(QDeadlineTimer deadline);
    // Sends one command within the session (opening it first when needed).
    QCoro::Task<BiDiReply> call(QString method, QJsonObject params, QDeadlineTimer deadline);

    // For the application's last moments, once its event loop has ended: lets the sessions of
    // destroyed connections end (their browsers answer) until `deadline`, then frees their
    // sockets. Runs the event loop meanwhile, so nothing else may be waiting on it.
    static void finishEndingSessions(QDeadlineTimer deadline);

private:
    enum class State { closed, opening, open };
    using Pending = SingleResume<BiDiReply>;

    QCoro::Task<bool> openSession(QDeadlineTimer deadline);
    // While the keeper of an earlier Orvane's session is ending it (up to a short while, within
    // the deadline); true when one did meanwhile, so that asking again may succeed.
    QCoro::Task<bool> waitForEarlierKeepers(QDeadlineTimer deadline);
    QCoro::Task<BiDiReply> send(QString method, QJsonObject params, QDeadlineTimer deadline);
    void received(const QString& text);
    void lost(const QString& why);
    void finishOpening(bool opened);
    // Lets the socket go, ending our session first when there is one.
    void dropSocket();

    QUrl url_;
    qint64 expectedPid_;
    std::unique_ptr<QWebSocket> socket_;
    State state_ = State::closed;
    QString openFailure_;
    OpenFailure failureKind_ = OpenFailure::none;
    bool sessionNewPending_ = false; // sent, not answered: a session may be on its way
    std::unique_ptr<BiDiSessionKeeper> keeper_;
    std::optional<BiDiSessionRecord> record_;
    qint64 nextId_ = 1;
    QHash<qint64, std::shared_ptr<Pending>> pending_;
    int openLimitMs_;
    QList<std::shared_ptr<SingleResume<bool>>> openWaiters_;
};
