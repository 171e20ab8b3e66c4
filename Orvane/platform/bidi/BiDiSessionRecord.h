#pragma once

#include <QList>
#include <QString>

#include <optional>

// What Orvane writes down, in its runtime directory, about each WebDriver BiDi session it opens:
// Firefox ends a session only when the connection holding it asks, and keeps it when that
// connection merely closes, locking every other client out until it restarts. A later run
// reads these records to tell a session an earlier Orvane left behind (or whose keeper is still
// ending it, see BiDiSessionKeeper) from another client's.
//
// One file per connection, "<browser pid>-<browser start>-<orvane pid>-<serial>.json", in a
// directory only this user may enter; a record of a browser that no longer runs is removed
// when read.
struct BiDiSessionRecord {
    qint64 browserPid = 0;
    qint64 browserStart = 0; // the process's start time (clock ticks after boot): pids recur
    int port = 0;
    QString sessionId; // empty until the browser answered session.new
    qint64 orvanePid = 0;
    qint64 orvaneStart = 0;
    qint64 keeperPid = 0;    // 0: no keeper
    bool handedOver = false; // Orvane let the connection go and its keeper ends the session

    // A record of this process for a connection to the browser about to open a session.
    static BiDiSessionRecord forConnection(qint64 browserPid, int port);
    // The directory of the records; empty when no private directory can be had.
    static QString directory();
    // The records of other connections to this browser (by its pid and start time); those of
    // browsers that no longer run are removed on the way.
    static QList<BiDiSessionRecord> othersFor(qint64 browserPid, const QString& ownPath);

    QString path() const;
    bool write() const;
    void remove() const;
    // The keeper that holds this session's connection is still running.
    bool keeperRuns() const;
    // Its keeper is ending the session now: the Orvane that opened it is gone, or let it go.
    bool isBeingEnded() const;
    // An Orvane that runs holds the session (another run of it, or another connection).
    bool isHeldByRunningOrvane() const;
    // The start time of a process (0 when it is not running or cannot be read).
    static qint64 startTimeOf(qint64 pid);

private:
    qint64 serial_ = 0;
    QString file_; // as found on disk
};
