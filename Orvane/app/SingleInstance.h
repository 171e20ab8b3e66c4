#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One Orvane per user session. The running instance listens on a local socket in the user's
// runtime directory (reachable by the user alone, and every peer's user id is checked: the
// socket hands out the MCP token); a later launch or a command-line verb sends it one request
// line and reads one answer line.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Request { reopen, showPanel, mcpToken };
    struct Answer {
        bool ok = false;
        QString text; // the payload, or the reason it failed
    };
    using Handler = std::function<QCoro::Task<Answer>(Request)>;

    // "$XDG_RUNTIME_DIR/orvane.sock"; without a runtime directory a private one under /tmp.
    // None (with the reason) when no place fit for a private socket exists.
    static std::optional<QString> socketPath(QString* error);

    SingleInstance(QString path, Handler handler, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance; call only when send() found none (a leftover socket file
    // is removed).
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
