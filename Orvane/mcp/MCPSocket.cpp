#include "Orvane/mcp/MCPSocket.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

MCPSocket::MCPSocket(qintptr descriptor, QObject* parent)
    : QObject(parent)
    , descriptor_(int(descriptor)) {
    ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) | O_NONBLOCK);
    readNotifier_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    readNotifier_->setEnabled(false);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &MCPSocket::readyToReceive);
    writeNotifier_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &MCPSocket::writePending);
}

MCPSocket::~MCPSocket() {
    cancel();
}

void MCPSocket::setReceiving(bool receiving) {
    if (descriptor_ >= 0)
        readNotifier_->setEnabled(receiving);
}

MCPSocket::Received MCPSocket::receive(qint64 maximumBytes) {
    Received received;
    if (descriptor_ < 0) {
        received.failed = true;
        return received;
    }
    received.bytes.resize(maximumBytes);
    const ssize_t count = ::recv(descriptor_, received.bytes.data(), size_t(maximumBytes), 0);
    if (count > 0) {
        received.bytes.truncate(count);
        return received;
    }
    received.bytes.clear();
    if (count == 0)
        received.isComplete = true;
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        received.failed = true;
    return received;
}

void MCPSocket::send(QByteArray bytes, std::function<void()> completion) {
    pending_ += bytes;
    completion_ = std::move(completion);
    writePending();
}

void MCPSocket::writePending() {
    while (descriptor_ >= 0 && !pending_.isEmpty()) {
        const ssize_t written =
            ::send(descriptor_, pending_.constData(), size_t(pending_.size()), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                writeNotifier_->setEnabled(true);
                return;
            }
            writeNotifier_->setEnabled(false);
            emit failed();
            return;
        }
        pending_.remove(0, written);
    }
    if (descriptor_ < 0)
        return;
    writeNotifier_->setEnabled(false);
    if (std::function<void()> completion = std::exchange(completion_, {}))
        QMetaObject::invokeMethod(this, std::move(completion), Qt::QueuedConnection);
}

void MCPSocket::cancel() {
    if (descriptor_ < 0)
        return;
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    if (completion_) {
        // an answer given up half-written: reset, so the kernel stops trying to deliver it to a
        // peer that does not read
        const linger reset{1, 0};
        ::setsockopt(descriptor_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    // Unread bytes at close make the kernel reset the connection, which can destroy an answer
    // the peer has not read yet: take what is already there first (bounded: a peer that never
    // stops sending gets the reset).
    char sink[65536];
    for (int reads = 0; reads < 16 && ::recv(descriptor_, sink, sizeof sink, 0) > 0; ++reads) {
    }
    ::close(descriptor_);
    descriptor_ = -1;
    pending_.clear();
    completion_ = nullptr;
}
