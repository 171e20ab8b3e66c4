#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QWebSocketServer>

#include <functional>

class QWebSocket;

// One browser instance's DevTools endpoint on 127.0.0.1 (port 0), serving what the DevTools
// browser asks: the tab targets with their place in the strip, each tab's window, activating and
// closing a tab, window bounds. Windows and target ids are the test's to choose, so two
// endpoints can clash on both.
class FakeDevToolsEndpoint : public QObject {
public:
    FakeDevToolsEndpoint();

    QUrl url() const;

    // Appends a tab to the window (created when new); the first tab of a window is its active one.
    void addTab(qint64 windowId, const QString& targetId, const QString& title);
    // Moves the tab to the window's strip at `index` (-1: the end); `activate` makes it that
    // window's active tab, as dragging a tab does.
    void moveTab(const QString& targetId, qint64 windowId, int index, bool activate);

    // From now on only these methods are answered; the others are left waiting.
    void answerOnly(const QSet<QString>& methods) { answered_ = methods, answerAll_ = false; }
    // Closing answers success but the tab stays listed, as a browser slow to close it does.
    void lingerOnClose() { lingerOnClose_ = true; }
    // Runs on each request for `method` as it arrives, answered or not (e.g. to move a test
    // clock on by the time the browser takes).
    void onRequest(const QString& method, std::function<void()> hook) {
        hooks_.insert(method, std::move(hook));
    }

    QStringList received() const { return received_; } // methods, in order
    qsizetype receivedCount(const QString& method) const { return received_.count(method); }
    QStringList tabTitles(qint64 windowId) const; // in strip order
    QString activeTitle(qint64 windowId) const;

private:
    struct Tab {
        QString targetId;
        QString title;
    };
    struct Window {
        QList<Tab> tabs;
        int active = 0;
    };
    void answer(QWebSocket* socket, const QString& text);
    QJsonObject result(const QString& method, const QJsonObject& params, bool* ok);
    std::optional<std::pair<qint64, int>> find(const QString& targetId) const;
    void remove(qint64 windowId, int index);

    QWebSocketServer server_;
    std::map<qint64, Window> windows_;
    QStringList received_;
    QSet<QString> answered_;
    bool answerAll_ = true;
    bool lingerOnClose_ = false;
    QHash<QString, std::function<void()>> hooks_;
};
