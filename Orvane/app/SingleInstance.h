#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One Orvane per user session. The running instance listens on a local socket in the user's
// runtime directory (reachable by the user alone, and every peer's user id is checked: the
// socket hands out the MCP token); a later launch or a command-line verb sends it one request
// line and reads one answer line.
//
// Becoming the instance is atomic: it holds a lock file beside the socket ("orvane.lock") for
// its whole run, and only while holding it removes a stale socket and listens. Two launches at
// the same moment therefore end with one instance; the other hands its request over (waiting
// while the instance is still starting) and exits.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Request { reopen, showPanel, mcpToken };
    struct Answer {
        bool ok = false;
        QString text; // the payload, or the reason it failed
    };
    using Handler = std::function<QCoro::Task<Answer>(Request)>;

    // How long a launch waits for an instance that holds the lock but does not answer yet.
    static constexpr std::chrono::milliseconds defaultStartWait{20000};

    // "$XDG_RUNTIME_DIR/orvane.sock"; without a runtime directory a private one under /tmp.
    // None (with the reason) when no place fit for a private socket exists.
    static std::optional<QString> socketPath(QString* error);
    // The lock file of the instance beside `socketPath`.
    static QString lockPath(const QString& socketPath);

    // What a launch that wants to run found: either the lock (this process is the instance and
    // holds it until it exits), or the running instance's answer to `request`, or neither (the
    // reason in `error`).
    struct Claim {
        std::unique_ptr<QLockFile> lock;
        std::optional<Answer> answer;
        QString error;
    };
    static Claim claim(const QString& socketPath, Request request,
                       std::chrono::milliseconds startWait = defaultStartWait);
    // A command-line verb's request: none when no instance runs; an instance still starting is
    // waited for.
    static std::optional<Answer> ask(const QString& socketPath, Request request,
                                     std::chrono::milliseconds startWait, QString* error);

    SingleInstance(QString path, Handler handler, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance; call only while holding the lock of claim() (a leftover
    // socket file is removed).
    bool listen(QString* error);

    // The client side, for a process without an event loop: connects, sends, waits at most
    // `timeoutMs` for the answer. None when no instance runs.
    static std::optional<Answer> send(const QString& path, Request request, int timeoutMs,
                                      QString* error);

private:
    QCoro::Task<void> serve(QLocalSocket* socket);

    QString path_;
    Handler handler_;
    QLocalServer* server_;
};
