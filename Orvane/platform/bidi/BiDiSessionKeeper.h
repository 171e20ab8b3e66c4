#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A small process of its own that holds a duplicate of the socket of a WebDriver BiDi session
// Orvane opened, for as long as Orvane holds the session. Firefox ends a session only when the
// connection that holds it asks (session.end) and lets no other client end or re-attach to it
// (Firefox ESR 153: a session opened over BiDi has no /session/<id> to reconnect to, and every
// other session.new answers "Maximum number of active sessions"). So when Orvane ends without
// ending its session (a crash, kill -9, a dropped connection in the middle of session.new), the
// keeper does: it sees its pipe from Orvane close without a word, sends session.end over the
// very connection, waits for the browser to close it, and removes the session's record.
//
// The keeper is `sh` with a frame written out in advance (no code of ours to run), in a session
// of its own so that signals to Orvane's process group do not reach it; it is reaped when it
// stands down. Main thread only.
class BiDiSessionKeeper {
public:
    // Starts the keeper for the connected socket `socketFd` (the connection's TCP socket, its
    // handshake done); `recordPath` is removed once the keeper ended the session. None when it
    // cannot be started: the session then lives and dies with Orvane's process as before.
    static std::unique_ptr<BiDiSessionKeeper> start(int socketFd, const QString& recordPath);
    // Stands down: Orvane ended the session itself, or the session is gone.
    ~BiDiSessionKeeper();
    BiDiSessionKeeper(const BiDiSessionKeeper&) = delete;
    BiDiSessionKeeper& operator=(const BiDiSessionKeeper&) = delete;

    // Orvane lets the connection go without having ended the session: the keeper ends it now.
    void handOver();
    qint64 pid() const { return pid_; }

    // The client frame (masked, as the protocol wants from a client) of {"id":<id>,
    // "method":"session.end","params":{}}.
    static QByteArray endFrame(qint64 id);

private:
    BiDiSessionKeeper(qint64 pid, int pipe)
        : pid_(pid)
        , pipe_(pipe) {}
    void release(bool standDown);

    qint64 pid_;
    int pipe_; // its standard input: a byte stands it down; closing it alone hands over
};
