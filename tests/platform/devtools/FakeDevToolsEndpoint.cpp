#include "FakeDevToolsEndpoint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

FakeDevToolsEndpoint::FakeDevToolsEndpoint()
    : server_(QStringLiteral("fake"), QWebSocketServer::NonSecureMode) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QWebSocketServer::newConnection, this, [this] {
        QWebSocket* socket = server_.nextPendingConnection();
        socket->setParent(this); // ours to delete
        connect(socket, &QWebSocket::textMessageReceived, socket,
                [this, socket](const QString& text) { answer(socket, text); });
    });
}

QUrl FakeDevToolsEndpoint::url() const {
    return QUrl(
        QStringLiteral("ws://127.0.0.1:%1/devtools/browser/fake").arg(server_.serverPort()));
}

void FakeDevToolsEndpoint::addTab(qint64 windowId, const QString& targetId, const QString& title) {
    windows_[windowId].tabs.append({targetId, title});
}

void FakeDevToolsEndpoint::moveTab(const QString& targetId, qint64 windowId, int index,
                                   bool activate) {
    const auto [from, at] = *find(targetId);
    const Tab tab = windows_[from].tabs[at];
    remove(from, at);
    Window& to = windows_[windowId];
    const int position = index < 0 ? int(to.tabs.size()) : index;
    to.tabs.insert(position, tab);
    if (activate)
        to.active = position;
    else if (position <= to.active && to.tabs.size() > 1)
        ++to.active;
}

void FakeDevToolsEndpoint::remove(qint64 windowId, int index) {
    Window& window = windows_[windowId];
    window.tabs.removeAt(index);
    if (window.tabs.isEmpty()) {
        windows_.erase(windowId); // its last tab gone, the window closes
        return;
    }
    if (index < window.active || window.active >= window.tabs.size())
        --window.active;
}

std::optional<std::pair<qint64, int>> FakeDevToolsEndpoint::find(const QString& targetId) const {
    for (const auto& [id, window] : windows_) {
        for (int i = 0; i < window.tabs.size(); ++i) {
            if (window.tabs[i].targetId == targetId)
                return std::pair{id, i};
        }
    }
    return std::nullopt;
}

QStringList FakeDevToolsEndpoint::tabTitles(qint64 windowId) const {
    QStringList titles;
    const auto window = windows_.find(windowId);
    if (window != windows_.end()) {
        for (const Tab& tab : window->second.tabs)
            titles.append(tab.title);
    }
    return titles;
}

QString FakeDevToolsEndpoint::activeTitle(qint64 windowId) const {
    const auto window = windows_.find(windowId);
    return window == windows_.end() ? QString()
                                    : window->second.tabs.value(window->second.active).title;
}

void FakeDevToolsEndpoint::answer(QWebSocket* socket, const QString& text) {
    const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString method = request.value("method").toString();
    received_.append(method);
    if (const auto hook = hooks_.value(method))
        hook();
    if (!answerAll_ && !answered_.contains(method))
        return; // left waiting
    bool ok = true;
    const QJsonObject result = this->result(method, request.value("params").toObject(), &ok);
    QJsonObject reply{{"id", request.value("id")}};
    reply.insert(ok ? "result" : "error", result);
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
}

QJsonObject FakeDevToolsEndpoint::result(const QString& method, const QJsonObject& params,
                                         bool* ok) {
    const auto found = find(params.value("targetId").toString());
    const auto noTarget = [&] {
        *ok = false;
        return QJsonObject{{"code", -32000}, {"message", "No target with given id found"}};
    };
    if (method == "Target.getTargets") {
        QJsonArray infos;
        for (const auto& [id, window] : windows_) {
            for (int i = 0; i < window.tabs.size(); ++i) {
                const Tab& tab = window.tabs[i];
                infos.append(
                    QJsonObject{{"targetId", tab.targetId},
                                {"type", "tab"},
                                {"title", tab.title},
                                {"url", "https://example.org/" + tab.title},
                                {"embedderData", QJsonObject{{"tabStripIndex", i},
                                                             {"tabActive", i == window.active},
                                                             {"tabPinned", false}}}});
            }
        }
        return {{"targetInfos", infos}};
    }
    if (method == "Browser.getWindowForTarget") {
        if (!found)
            return noTarget();
        return {{"windowId", found->first}, {"bounds", QJsonObject{{"windowState", "normal"}}}};
    }
    if (method == "Target.activateTarget") {
        if (!found)
            return noTarget();
        windows_[found->first].active = found->second;
        return {};
    }
    if (method == "Target.closeTarget") {
        if (!found)
            return noTarget();
        if (!lingerOnClose_)
            remove(found->first, found->second);
        return {{"success", true}};
    }
    if (method == "Browser.getWindowBounds") {
        if (!windows_.count(params.value("windowId").toInteger())) {
            *ok = false;
            return {{"code", -32000}, {"message", "Browser window not found"}};
        }
        return {{"bounds", QJsonObject{{"windowState", "normal"}}}};
    }
    if (method == "Browser.setWindowBounds")
        return {};
    *ok = false;
    return {{"code", -32601}, {"message", "'" + method + "' wasn't found"}};
}
