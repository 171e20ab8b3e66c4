#include "Orvane/platform/ListeningSocketOwner.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>

namespace {
constexpr QByteArrayView listenState = "0A";

using Address = std::array<quint8, 16>; // IPv6, an IPv4 address mapped into it

// An address of the socket table: hexadecimal 32-bit words, each the kernel's bytes read as a
// number of this machine, so copying a word back gives the address bytes in network order.
std::optional<Address> tableAddress(QByteArrayView hex) {
    if (hex.size() != 8 && hex.size() != 32)
        return std::nullopt;
    Address address{};
    const qsizetype words = hex.size() / 8;
    if (words == 1)
        address[10] = address[11] = 0xff;
    for (qsizetype word = 0; word < words; ++word) {
        bool ok = false;
        const quint32 value = hex.sliced(word * 8, 8).toByteArray().toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        std::memcpy(address.data() + 16 - 4 * (words - word), &value, 4);
    }
    return address;
}

bool takesLoopbackConnections(const Address& address) {
    constexpr Address any{};
    constexpr Address anyIPv4{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};
    constexpr Address loopbackIPv4{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    // "::" counts though it may be IPv6-only: the table does not tell, and doubt must refuse
    return address == any || address == anyIPv4 || address == loopbackIPv4;
}

// The inodes of the listening sockets of one table that would take 127.0.0.1:<port>.
void collectListeners(const QString& tablePath, quint16 port, QSet<quint64>& inodes) {
    QFile table(tablePath);
    if (!table.open(QIODevice::ReadOnly))
        return;
    table.readLine(); // the column heads
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
        if (fields.size() < 10 || fields[3] != listenState)
            continue;
        const qsizetype colon = fields[1].indexOf(':');
        if (colon < 0)
            continue;
        bool ok = false;
        if (fields[1].mid(colon + 1).toUShort(&ok, 16) != port || !ok)
            continue;
        const auto address = tableAddress(QByteArrayView(fields[1]).first(colon));
        if (!address || !takesLoopbackConnections(*address))
            continue;
        const quint64 inode = fields[9].toULongLong(&ok);
        if (ok)
            inodes.insert(inode);
    }
}

// The socket inodes among the process's open files (none when they cannot be read).
QSet<quint64> socketsOf(qint64 pid, const QString& procRoot) {
    QSet<quint64> inodes;
    const QString fdDir = procRoot + u'/' + QString::number(pid) + QStringLiteral("/fd");
    const QStringList fds =
        QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : fds) {
        const QByteArray path = QFile::encodeName(fdDir + u'/' + fd);
        char target[64];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        const QByteArrayView link(target, length);
        if (!link.startsWith("socket:[") || !link.endsWith("]"))
            continue;
        bool ok = false;
        const quint64 inode = link.sliced(8, link.size() - 9).toByteArray().toULongLong(&ok);
        if (ok)
            inodes.insert(inode);
    }
    return inodes;
}
} // namespace

LoopbackPortOwner loopbackPortOwner(quint16 port, qint64 pid, const QString& procRoot) {
    QSet<quint64> listeners;
    collectListeners(procRoot + QStringLiteral("/net/tcp"), port, listeners);
    collectListeners(procRoot + QStringLiteral("/net/tcp6"), port, listeners);
    if (listeners.isEmpty())
        return LoopbackPortOwner::nobody;
    const QSet<quint64> own = socketsOf(pid, procRoot);
    for (const quint64 inode : std::as_const(listeners)) {
        if (!own.contains(inode))
            return LoopbackPortOwner::anotherProcess;
    }
    return LoopbackPortOwner::process;
}
