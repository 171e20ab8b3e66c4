#pragma once

#include <QString>

// Who answers a connection to 127.0.0.1:<port>. A browser's endpoint file (DevToolsActivePort,
// a WebDriver BiDi port) can outlive the browser, and the port it names may be taken since by
// any process of any user: a client must only connect once the listening socket is known to
// belong to the browser process it found in the process table.
//
// From the kernel's socket table (`<procRoot>/net/tcp`, `tcp6`: listening sockets that accept
// connections to 127.0.0.1, i.e. bound to 127.0.0.1, 0.0.0.0, ::ffff:127.0.0.1 or ::) and the
// process's open files (`<procRoot>/<pid>/fd/*` → "socket:[inode]"). A process of another user
// cannot have its files read, so its sockets never count as the process's.
enum class LoopbackPortOwner {
    process,        // every socket that may take the connection is one of the process's
    anotherProcess, // some socket that may take the connection is not the process's
    nobody,         // nothing listens there
};

LoopbackPortOwner loopbackPortOwner(quint16 port, qint64 pid,
                                    const QString& procRoot = QStringLiteral("/proc"));
