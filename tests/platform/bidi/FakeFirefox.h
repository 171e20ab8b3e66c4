#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebSocketServer>

class QWebSocket;

// A WebDriver BiDi endpoint on 127.0.0.1 that answers like Firefox from a small model: top-level
// contexts (with their windows, URLs and titles), one session at a time, ended only by
// session.end on the connection that holds it (the browser then closes that connection). Pages
// listed in `silentPages` never answer a script, and `answersTree` false leaves getTree
// unanswered.
class FakeFirefox : public QObject {
    Q_OBJECT
public:
    struct Context {
        QString id;
        QString window;
        QString url;
        QString title;
    };

    explicit FakeFirefox(qint64 processId);
    quint16 port() const { return server_.serverPort(); }

    QList<Context> contexts;
    QSet<QString> silentPages;
    bool answersTree = true;
    bool answersTitles = true;
    // false: session.new makes the session (as Firefox does at once) but is not answered
    // until releaseSessionNew()
    bool answersSessionNew = true;
    // Sends the answer to the session.new held back, as a slow browser does in the end.
    void releaseSessionNew();
    qint64 processId;
    bool sessionActive = false;
    QStringList methods; // every command received, in order

private:
    void received(QWebSocket* socket, const QString& text);
    QJsonObject answer(const QString& method, const QJsonObject& params, bool* silent);

    QWebSocketServer server_{QStringLiteral("fake firefox"), QWebSocketServer::NonSecureMode};
    QPointer<QWebSocket> heldSocket_;
    QString heldReply_;
};

// A process table of Firefox main processes whose sockets are this test's own (its fd folder
// and the kernel's socket tables are the real ones), so the ownership check runs for real.
class FakeProcessTable {
public:
    // `ownsSockets` false gives the process no open files: another process holds every port.
    FakeProcessTable(qint64 pid, const QStringList& arguments, bool ownsSockets = true);
    void add(qint64 pid, const QStringList& arguments, bool ownsSockets = true);
    void remove(qint64 pid);
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};
