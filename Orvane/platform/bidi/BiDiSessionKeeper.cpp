#include "Orvane/platform/bidi/BiDiSessionKeeper.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// the id of the keeper's one command; Orvane's own count up from 1
constexpr qint64 keeperCommandId = 2147483647;
// how long the keeper waits for the browser to close the connection after session.end
constexpr int closeWaitSeconds = 5;

// printf's octal escapes for every byte: the frame is binary
QByteArray octal(const QByteArray& bytes) {
    QByteArray text;
    for (const char byte : bytes)
        text += '\\' + QByteArray::number(quint8(byte), 8).rightJustified(3, '0');
    return text;
}

// Keepers that stood down exit at once; they are reaped here so that none stays a zombie.
void reapLater(qint64 pid) {
    auto attempts = std::make_shared<int>(0);
    // the application's: a timer still waiting at exit goes with it
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pid, attempts] {
        const pid_t done = ::waitpid(pid_t(pid), nullptr, WNOHANG);
        if (done != 0 || ++*attempts > 100)
            timer->deleteLater();
    });
    timer->start();
}
} // namespace

QByteArray BiDiSessionKeeper::endFrame(qint64 id) {
    const QByteArray payload =
        QStringLiteral(R"({"id":%1,"method":"session.end","params":{}})").arg(id).toUtf8();
    // a text frame, final, masked with a key that is not zero (Firefox drops a zero key)
    quint32 key = 0;
    while (key == 0)
        key = QRandomGenerator::global()->generate();
    QByteArray frame;
    frame.append(char(0x81));
    frame.append(char(0x80 | payload.size())); // under 126 bytes: the length fits here
    for (int i = 0; i < 4; ++i)
        frame.append(char((key >> (8 * (3 - i))) & 0xff));
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ frame[2 + i % 4]));
    return frame;
}

std::unique_ptr<BiDiSessionKeeper> BiDiSessionKeeper::start(int socketFd,
                                                            const QString& recordPath) {
    if (socketFd < 0)
        return nullptr;
    // stdin: a byte from Orvane stands it down; end of file without one means Orvane is gone
    // (or handed over): end the session over fd 3, wait for the browser to close it
    const QByteArray script = "b=$(head -c 1); [ -n \"$b\" ] && exit 0; printf '" +
                              octal(endFrame(keeperCommandId)) + "' >&3; timeout " +
                              QByteArray::number(closeWaitSeconds) +
                              " cat <&3 >/dev/null; [ -n \"$1\" ] && rm -f -- \"$1\"";
    const QByteArray record = QFile::encodeName(recordPath);
    // a socket pair rather than a pipe: a word to a keeper that is gone must not raise SIGPIPE
    int pipeFds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0)
        return nullptr;
    // above the standard ones, so that the child's dup2 never meets its own number
    const int input = ::fcntl(pipeFds[0], F_DUPFD_CLOEXEC, 10);
    const int socket = ::fcntl(socketFd, F_DUPFD_CLOEXEC, 10);
    ::close(pipeFds[0]);
    if (input < 0 || socket < 0) {
        for (const int fd : {input, socket, pipeFds[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, socket, 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGHUP, SIGINT, SIGTERM})
        sigaddset(&defaults, signal);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // a session of its own: a terminal's hang-up or Ctrl+C for Orvane does not reach it
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char* const argv[] = {const_cast<char*>("sh"),
                          const_cast<char*>("-c"),
                          const_cast<char*>(script.constData()),
                          const_cast<char*>("orvane-bidi-keeper"),
                          const_cast<char*>(record.constData()),
                          nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input);
    ::close(socket);
    if (failed != 0) {
        ::close(pipeFds[1]);
        return nullptr;
    }
    return std::unique_ptr<BiDiSessionKeeper>(new BiDiSessionKeeper(pid, pipeFds[1]));
}

BiDiSessionKeeper::~BiDiSessionKeeper() {
    release(/*standDown*/ true);
}

void BiDiSessionKeeper::handOver() {
    release(/*standDown*/ false);
}

void BiDiSessionKeeper::release(bool standDown) {
    if (pipe_ < 0)
        return;
    if (standDown) {
        [[maybe_unused]] const ssize_t sent = ::send(pipe_, "x", 1, MSG_NOSIGNAL);
    }
    ::close(pipe_);
    pipe_ = -1;
    reapLater(pid_);
}
