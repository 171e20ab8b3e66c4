#include "Orvane/app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <qcoro/qcoroiodevice.h>
#include <qcoro/qcorolocalsocket.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

namespace {
constexpr qint64 maxLine = 4096;
constexpr std::chrono::milliseconds requestDeadline{5000};
constexpr std::chrono::milliseconds answerTimeout{20000};
constexpr std::chrono::milliseconds startPoll{50};

QByteArray word(SingleInstance::Request request) {
    switch (request) {
    case SingleInstance::Request::reopen:
        return "reopen";
    case SingleInstance::Request::showPanel:
        return "show-panel";
    case SingleInstance::Request::mcpToken:
        return "mcp-token";
    }
    return {};
}

std::optional<SingleInstance::Request> requestFor(const QByteArray& line) {
    for (const auto request : {SingleInstance::Request::reopen, SingleInstance::Request::showPanel,
                               SingleInstance::Request::mcpToken}) {
        if (line == word(request))
            return request;
    }
    return std::nullopt;
}

// "ok <payload>" or "error <reason>", one line
QByteArray encode(const SingleInstance::Answer& answer) {
    QString text = answer.text;
    text.replace(u'\n', u' ');
    return (answer.ok ? "ok " : "error ") + text.toUtf8() + '\n';
}

std::optional<SingleInstance::Answer> decode(QByteArray line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.startsWith("ok "))
        return SingleInstance::Answer{true, QString::fromUtf8(line.mid(3))};
    if (line.startsWith("error "))
        return SingleInstance::Answer{false, QString::fromUtf8(line.mid(6))};
    return std::nullopt;
}

// Only our own user may talk to the instance, whatever the socket file's mode says.
bool peerIsOurUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

// A directory only we can enter: ours, not a link, mode 0700.
bool isPrivateDirectory(const QString& path) {
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 0077) == 0;
}
} // namespace

std::optional<QString> SingleInstance::socketPath(QString* error) {
    QString directory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (directory.isEmpty()) {
        directory = QDir::tempPath() + QStringLiteral("/orvane-%1").arg(getuid());
        ::mkdir(QFile::encodeName(directory).constData(), 0700);
    }
    if (!isPrivateDirectory(directory)) {
        if (error)
            *error = QStringLiteral("%1 is not a private directory of this user; Orvane keeps "
                                    "its socket only in such a directory")
                         .arg(directory);
        return std::nullopt;
    }
    return directory + QStringLiteral("/orvane.sock");
}

QString SingleInstance::lockPath(const QString& socketPath) {
    return QFileInfo(socketPath).dir().filePath(QStringLiteral("orvane.lock"));
}

namespace {
std::unique_ptr<QLockFile> openLock(const QString& socketPath) {
    auto lock = std::make_unique<QLockFile>(SingleInstance::lockPath(socketPath));
    // never stale by age: a lock is stale only when its process is gone
    lock->setStaleLockTime(0);
    return lock;
}
} // namespace

SingleInstance::Claim SingleInstance::claim(const QString& socketPath, Request request,
                                            std::chrono::milliseconds startWait) {
    std::unique_ptr<QLockFile> lock = openLock(socketPath);
    const auto deadline = std::chrono::steady_clock::now() + startWait;
    QString error;
    for (;;) {
        if (lock->tryLock(0))
            return Claim{std::move(lock), std::nullopt, {}};
        if (lock->error() != QLockFile::LockFailedError)
            return Claim{nullptr, std::nullopt,
                         QStringLiteral("cannot create %1").arg(lockPath(socketPath))};
        // another launch holds the lock: it runs, or is starting and will listen soon
        if (auto answer = send(socketPath, request, int(answerTimeout.count()), &error))
            return Claim{nullptr, answer, {}};
        if (std::chrono::steady_clock::now() >= deadline)
            return Claim{nullptr, std::nullopt,
                         QStringLiteral("another Orvane is starting but does not answer")};
        QThread::msleep(startPoll.count());
    }
}

std::optional<SingleInstance::Answer> SingleInstance::ask(const QString& socketPath,
                                                          Request request,
                                                          std::chrono::milliseconds startWait,
                                                          QString* error) {
    const auto deadline = std::chrono::steady_clock::now() + startWait;
    std::unique_ptr<QLockFile> lock = openLock(socketPath);
    for (;;) {
        if (auto answer = send(socketPath, request, int(answerTimeout.count()), error))
            return answer;
        // nobody holds the lock: nobody runs
        if (lock->tryLock(0)) {
            lock->unlock();
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        QThread::msleep(startPoll.count());
    }
}

SingleInstance::SingleInstance(QString path, Handler handler, QObject* parent)
    : QObject(parent)
    , path_(std::move(path))
    , handler_(std::move(handler))
    , server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsOurUser(socket->socketDescriptor())) {
                socket->abort();
                continue;
            }
            serve(socket);
        }
    });
}

SingleInstance::~SingleInstance() {
    server_->close();
}

bool SingleInstance::listen(QString* error) {
    if (server_->listen(path_))
        return true;
    // the socket of an instance that is gone: nobody answered on it
    QLocalServer::removeServer(path_);
    if (server_->listen(path_))
        return true;
    if (error)
        *error = server_->errorString();
    return false;
}

QCoro::Task<void> SingleInstance::serve(QLocalSocket* socket) {
    QPointer<QLocalSocket> guard(socket);
    auto reading = qCoro(socket).readLine(maxLine, requestDeadline);
    QByteArray line = co_await reading;
    if (!guard)
        co_return;
    const auto request = requestFor(line.trimmed());
    Answer answer{false, QStringLiteral("unknown request")};
    if (request) {
        auto handling = handler_(*request);
        answer = co_await handling;
    }
    if (!guard)
        co_return;
    socket->write(encode(answer));
    socket->disconnectFromServer();
}

std::optional<SingleInstance::Answer> SingleInstance::send(const QString& path, Request request,
                                                           int timeoutMs, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path) {
        if (error)
            *error = QStringLiteral("socket path too long: %1").arg(path);
        return std::nullopt;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // no instance: no file, or a file nobody listens on
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray line = word(request) + '\n';
    bool sent = ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size();
    QByteArray reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (sent && !reply.contains('\n')) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waiting, 1, int(left.count())) <= 0)
            break;
        char buffer[512];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        reply.append(buffer, got);
    }
    ::close(fd);
    if (const auto answer = decode(reply))
        return answer;
    // someone listens but did not answer in time: it runs, the request failed
    return Answer{false, QStringLiteral("Orvane did not answer")};
}
