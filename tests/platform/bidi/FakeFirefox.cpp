#include "FakeFirefox.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

#include <unistd.h>

FakeFirefox::FakeFirefox(qint64 processId)
    : processId(processId) {
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("the fake endpoint cannot listen");
    connect(&server_, &QWebSocketServer::newConnection, this, [this] {
        QWebSocket* socket = server_.nextPendingConnection();
        socket->setParent(this);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { received(socket, text); });
    });
}

void FakeFirefox::received(QWebSocket* socket, const QString& text) {
    const QJsonObject command = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString method = command["method"].toString();
    methods.append(method);
    bool silent = false;
    QJsonObject reply = answer(method, command["params"].toObject(), &silent);
    reply["id"] = command["id"];
    const QString answerText =
        QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    if (silent) {
        if (method == "session.new") {
            heldSocket_ = socket;
            heldReply_ = answerText;
        }
        return;
    }
    socket->sendTextMessage(answerText);
    if (method == "session.end" && reply["type"] == "success")
        socket->close(); // the session's connections go with it
}

void FakeFirefox::releaseSessionNew() {
    if (heldSocket_)
        heldSocket_->sendTextMessage(std::exchange(heldReply_, {}));
}

QJsonObject FakeFirefox::answer(const QString& method, const QJsonObject& params, bool* silent) {
    const auto error = [](const char* code) {
        return QJsonObject{{"type", "error"}, {"error", code}, {"message", code}};
    };
    const auto success = [](const QJsonObject& result) {
        return QJsonObject{{"type", "success"}, {"result", result}};
    };
    if (method == "session.new") {
        if (sessionActive)
            return QJsonObject{{"type", "error"},
                               {"error", "session not created"},
                               {"message", "Maximum number of active sessions"}};
        sessionActive = true;
        *silent = !answersSessionNew;
        return success(
            {{"sessionId", "s1"}, {"capabilities", QJsonObject{{"moz:processID", processId}}}});
    }
    if (method == "session.end") {
        sessionActive = false;
        return success({});
    }
    if (!sessionActive)
        return error("invalid session id");
    const QString id = params["context"].toString().isEmpty()
                           ? params["target"]["context"].toString()
                           : params["context"].toString();
    const auto found = std::find_if(contexts.begin(), contexts.end(),
                                    [&](const Context& c) { return c.id == id; });
    if (method == "browsingContext.getTree") {
        *silent = !answersTree;
        QJsonArray tree;
        for (const Context& context : contexts)
            tree.append(QJsonObject{{"context", context.id},
                                    {"clientWindow", context.window},
                                    {"url", context.url},
                                    {"children", QJsonValue::Null},
                                    {"parent", QJsonValue::Null}});
        return success({{"contexts", tree}});
    }
    if (found == contexts.end())
        return error("no such frame");
    if (method == "script.evaluate") {
        *silent = !answersTitles || silentPages.contains(found->id);
        return success({{"type", "success"},
                        {"result", QJsonObject{{"type", "string"}, {"value", found->title}}}});
    }
    if (method == "browsingContext.close") {
        contexts.erase(found);
        return success({});
    }
    return error("unknown command");
}

FakeProcessTable::FakeProcessTable(qint64 pid, const QStringList& arguments, bool ownsSockets) {
    add(pid, arguments, ownsSockets);
    QFile::link("/proc/self/net", dir_.filePath("net"));
}

void FakeProcessTable::remove(qint64 pid) {
    QDir(dir_.filePath(QString::number(pid))).removeRecursively();
}

void FakeProcessTable::add(qint64 pid, const QStringList& arguments, bool ownsSockets) {
    const QString process = dir_.filePath(QString::number(pid));
    QDir().mkpath(process);
    QFile::link("/usr/lib/firefox-esr/firefox-esr", process + "/exe");
    QFile cmdline(process + "/cmdline");
    cmdline.open(QIODevice::WriteOnly);
    for (const QString& argument : arguments)
        cmdline.write(argument.toLocal8Bit() + '\0');
    cmdline.close();
    if (ownsSockets)
        QFile::link(QString("/proc/%1/fd").arg(getpid()), process + "/fd");
    else
        QDir().mkpath(process + "/fd");
}
