#include "Orvane/platform/devtools/DevToolsBrowser.h"

#include "Orvane/platform/devtools/DevToolsConnection.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QThread>

#include <algorithm>

namespace {
enum NodeKind { applicationNode = 0, windowNode, tabNode };

// -1743 is what a browser answers a script it may not be driven by.
ScriptFailure notReachable(const QString& why) {
    return ScriptFailure{-1743, why};
}

QJsonObject tabFilter() {
    return QJsonObject{{QStringLiteral("filter"),
                        QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("tab")}}}}};
}
} // namespace

DevToolsBrowser::DevToolsBrowser(QString name, int callTimeoutMs)
    : name_(std::move(name))
    , callTimeoutMs_(callTimeoutMs) {}

DevToolsBrowser::~DevToolsBrowser() = default;

const ScriptingDictionary& DevToolsBrowser::dictionary() const {
    return ScriptingDictionary::chromium();
}

void DevToolsBrowser::setInstances(
    const QList<std::pair<qint64, std::optional<DevToolsEndpoint>>>& instances) {
    std::lock_guard guard(stateMutex());
    std::map<qint64, Instance> next;
    for (const auto& [pid, endpoint] : instances) {
        auto kept = instances_.find(pid);
        const bool sameEndpoint =
            kept != instances_.end() &&
            (kept->second.endpoint ? kept->second.endpoint->browserUrl : QUrl()) ==
                (endpoint ? endpoint->browserUrl : QUrl());
        if (sameEndpoint) {
            next.emplace(pid, std::move(kept->second));
            continue;
        }
        Instance instance;
        instance.pid = pid;
        instance.endpoint = endpoint;
        if (endpoint)
            instance.connection = std::make_unique<DevToolsConnection>(endpoint->browserUrl);
        next.emplace(pid, std::move(instance));
    }
    instances_ = std::move(next);
    stale_ = true;
}

bool DevToolsBrowser::hasInstances() const {
    std::lock_guard guard(stateMutex());
    return !instances_.empty();
}

DevToolsBrowser::Access DevToolsBrowser::access() {
    std::lock_guard guard(stateMutex());
    if (instances_.empty())
        return Access::notRunning;
    for (auto& [pid, instance] : instances_) {
        if (instance.connection && instance.connection->ensureOpen(callTimeoutMs_))
            return Access::granted;
    }
    return Access::denied;
}

std::optional<QJsonObject> DevToolsBrowser::call(Instance& instance, const QString& method,
                                                 const QJsonObject& params) {
    if (!instance.connection) {
        failure_ = QStringLiteral("%1 has no reachable DevTools endpoint (remote debugging is off)")
                       .arg(name_);
        lastCallAnswered_ = false;
        return std::nullopt;
    }
    // one request (a snapshot, a command) may take the call limit in all, not per call
    const qint64 remaining = requestDeadline_.remainingTime();
    if (remaining == 0) {
        failure_ = QStringLiteral("%1 did not answer in time").arg(name_);
        lastCallAnswered_ = false;
        return std::nullopt;
    }
    const int limit =
        remaining < 0 ? callTimeoutMs_ : int(std::min<qint64>(remaining, callTimeoutMs_));
    DevToolsConnection::Reply reply = instance.connection->call(method, params, limit);
    lastCallAnswered_ = reply.answered;
    if (!reply.result) {
        failure_ = instance.connection->wasRefused()
                       ? QStringLiteral("%1 refused the DevTools connection").arg(name_)
                       : reply.error;
    }
    return reply.result;
}

qint64 DevToolsBrowser::tabIdFor(const QString& targetId) {
    auto found = tabIds_.find(targetId);
    if (found == tabIds_.end())
        found = tabIds_.insert(targetId, nextTabId_++);
    return found.value();
}

bool DevToolsBrowser::readInstance(Instance& instance, QList<Window>& windows) {
    std::optional<QJsonObject> targets =
        call(instance, QStringLiteral("Target.getTargets"), tabFilter());
    if (!targets)
        return false;
    QJsonArray infos = targets->value(QStringLiteral("targetInfos")).toArray();
    bool tabTargets = std::any_of(infos.begin(), infos.end(), [](const QJsonValue& v) {
        return v.toObject().value(QStringLiteral("type")).toString() == QLatin1String("tab");
    });
    if (!tabTargets) {
        // browsers without tab targets: their pages stand for the tabs
        targets = call(instance, QStringLiteral("Target.getTargets"), {});
        if (!targets)
            return false;
        infos = targets->value(QStringLiteral("targetInfos")).toArray();
    }
    const QString wantedType = tabTargets ? QStringLiteral("tab") : QStringLiteral("page");
    QHash<qint64, qsizetype> windowPositions;
    QSet<QString> liveTargets;
    for (const QJsonValue& value : infos) {
        const QJsonObject info = value.toObject();
        if (info.value(QStringLiteral("type")).toString() != wantedType)
            continue;
        const QString targetId = info.value(QStringLiteral("targetId")).toString();
        liveTargets.insert(targetId);
        auto known = instance.windowOfTarget.find(targetId);
        if (known == instance.windowOfTarget.end()) {
            const auto window = call(instance, QStringLiteral("Browser.getWindowForTarget"),
                                     {{QStringLiteral("targetId"), targetId}});
            if (!window) {
                if (lastCallAnswered_)
                    continue; // the tab closed while we looked
                return false; // the browser does not answer: no listing rather than a wrong one
            }
            known = instance.windowOfTarget.insert(
                targetId, window->value(QStringLiteral("windowId")).toInteger());
        }
        const QJsonObject embedder = info.value(QStringLiteral("embedderData")).toObject();
        Tab tab;
        tab.targetId = targetId;
        tab.id = tabIdFor(targetId);
        tab.title = info.value(QStringLiteral("title")).toString();
        tab.url = info.value(QStringLiteral("url")).toString();
        tab.stripIndex =
            embedder.value(QStringLiteral("tabStripIndex")).toInt(int(liveTargets.size()));
        tab.active = embedder.value(QStringLiteral("tabActive")).toBool(false);
        const qint64 windowId = known.value();
        if (!windowPositions.contains(windowId)) {
            windowPositions.insert(windowId, windows.size());
            windows.append(Window{windowId, &instance, {}, 1});
        }
        windows[windowPositions.value(windowId)].tabs.append(tab);
    }
    // forget targets that are gone, so the cache stays small
    for (auto it = instance.windowOfTarget.begin(); it != instance.windowOfTarget.end();) {
        it = liveTargets.contains(it.key()) ? std::next(it) : instance.windowOfTarget.erase(it);
    }
    for (Window& window : windows) {
        if (window.instance != &instance)
            continue;
        std::stable_sort(window.tabs.begin(), window.tabs.end(),
                         [](const Tab& a, const Tab& b) { return a.stripIndex < b.stripIndex; });
        const auto active = std::find_if(window.tabs.begin(), window.tabs.end(),
                                         [](const Tab& t) { return t.active; });
        window.activeTabIndex =
            active == window.tabs.end() ? 1 : int(std::distance(window.tabs.begin(), active)) + 1;
    }
    return true;
}

void DevToolsBrowser::orderWindows(QList<Window>& windows) {
    std::stable_sort(windows.begin(), windows.end(), [this](const Window& a, const Window& b) {
        const qsizetype ra = raisedWindows_.indexOf(a.id);
        const qsizetype rb = raisedWindows_.indexOf(b.id);
        if ((ra >= 0) != (rb >= 0))
            return ra >= 0;
        if (ra >= 0)
            return ra < rb;
        return a.id < b.id;
    });
}

bool DevToolsBrowser::refresh() {
    if (!stale_)
        return true;
    const RequestBudget budget(*this);
    QList<Window> windows;
    bool anyRead = false;
    for (auto& [pid, instance] : instances_) {
        if (readInstance(instance, windows))
            anyRead = true;
    }
    if (!anyRead)
        return false;
    orderWindows(windows);
    windows_ = std::move(windows);
    stale_ = false;
    failure_.clear();
    return true;
}

void DevToolsBrowser::requireSnapshot() {
    if (!refresh())
        throw notReachable(failure_);
}

std::optional<QList<ObjectNode>> DevToolsBrowser::elements(const ObjectNode& container,
                                                           const QString& cls) {
    requireSnapshot();
    QList<ObjectNode> nodes;
    if (container.kind == applicationNode && cls == u"window") {
        for (int w = 0; w < windows_.size(); ++w)
            nodes << ObjectNode{windowNode, w};
        return nodes;
    }
    if (container.kind == windowNode && cls == u"tab") {
        for (int t = 0; t < windows_[container.a].tabs.size(); ++t)
            nodes << ObjectNode{tabNode, container.a, -1, t};
        return nodes;
    }
    return std::nullopt;
}

std::optional<ScriptValue> DevToolsBrowser::property(const ObjectNode& node, const QString& name) {
    if (node.kind == applicationNode) {
        if (name == u"name")
            return ScriptValue::text(name_);
        return std::nullopt;
    }
    requireSnapshot();
    if (node.a >= windows_.size())
        return std::nullopt;
    Window& window = windows_[node.a];
    if (node.kind == tabNode) {
        if (node.c >= window.tabs.size())
            return std::nullopt;
        const Tab& tab = window.tabs[node.c];
        if (name == u"id")
            return ScriptValue::integer(tab.id);
        if (name == u"title")
            return ScriptValue::text(tab.title);
        if (name == u"URL")
            return ScriptValue::text(tab.url);
        return std::nullopt;
    }
    if (name == u"id")
        return ScriptValue::integer(window.id);
    if (name == u"index")
        return ScriptValue::integer(node.a + 1);
    if (name == u"active tab index")
        return ScriptValue::integer(window.activeTabIndex);
    if (name == u"visible")
        return ScriptValue::boolean(true);
    if (name == u"name") {
        const int active = window.activeTabIndex - 1;
        return ScriptValue::text(active < window.tabs.size() ? window.tabs[active].title
                                                             : QString());
    }
    if (name == u"miniaturized") {
        const auto bounds = call(*window.instance, QStringLiteral("Browser.getWindowBounds"),
                                 {{QStringLiteral("windowId"), window.id}});
        if (!bounds)
            throw ScriptFailure{-2700, failure_};
        return ScriptValue::boolean(bounds->value(QStringLiteral("bounds"))
                                        .toObject()
                                        .value(QStringLiteral("windowState"))
                                        .toString() == QLatin1String("minimized"));
    }
    if (name == u"active tab") {
        const int active = window.activeTabIndex - 1;
        if (active >= window.tabs.size())
            return ScriptValue::missingValue();
        return ScriptValue::reference(
            ObjectReference{name_, canonicalSteps(ObjectNode{tabNode, node.a, -1, active})});
    }
    return std::nullopt;
}

ObjectTreeApplication::SetResult DevToolsBrowser::setProperty(const ObjectNode& node,
                                                              const QString& name,
                                                              const ScriptValue& value) {
    requireSnapshot();
    const RequestBudget budget(*this);
    if (node.kind != windowNode || node.a >= windows_.size())
        return SetResult::cantSet;
    Window& window = windows_[node.a];
    const bool isInt = value.type() == ScriptValue::Type::integer;
    if (name == u"active tab index" && isInt) {
        const qint64 index = value.integerValue();
        if (index < 1 || index > window.tabs.size())
            return SetResult::cantSet;
        if (!call(*window.instance, QStringLiteral("Target.activateTarget"),
                  {{QStringLiteral("targetId"), window.tabs[index - 1].targetId}}))
            return SetResult::cantSet;
        stale_ = true;
        return SetResult::done;
    }
    if (name == u"miniaturized" && value.type() == ScriptValue::Type::boolean) {
        const QString state =
            value.boolValue() ? QStringLiteral("minimized") : QStringLiteral("normal");
        if (!call(
                *window.instance, QStringLiteral("Browser.setWindowBounds"),
                {{QStringLiteral("windowId"), window.id},
                 {QStringLiteral("bounds"), QJsonObject{{QStringLiteral("windowState"), state}}}}))
            return SetResult::cantSet;
        return SetResult::done;
    }
    if (name == u"index" && isInt) {
        if (value.integerValue() != 1)
            return SetResult::cantSet; // only bringing a window to the front is supported
        // raising the window's active tab raises the window
        const int active = window.activeTabIndex - 1;
        if (active < window.tabs.size() &&
            !call(*window.instance, QStringLiteral("Target.activateTarget"),
                  {{QStringLiteral("targetId"), window.tabs[active].targetId}}))
            return SetResult::cantSet;
        raisedWindows_.removeAll(window.id);
        raisedWindows_.prepend(window.id);
        stale_ = true;
        return SetResult::done;
    }
    return property(node, name) ? SetResult::cantSet : SetResult::unknownProperty;
}

QList<SpecifierStep> DevToolsBrowser::canonicalSteps(const ObjectNode& node) const {
    QList<SpecifierStep> steps;
    if (node.kind == applicationNode || node.a >= windows_.size())
        return steps;
    const Window& window = windows_[node.a];
    steps << SpecifierStep::byId(QStringLiteral("window"), ScriptValue::integer(window.id));
    if (node.kind == tabNode && node.c < window.tabs.size())
        steps << SpecifierStep::byId(QStringLiteral("tab"),
                                     ScriptValue::integer(window.tabs[node.c].id));
    return steps;
}

bool DevToolsBrowser::closeTab(Window& window, const Tab& tab) {
    const auto closed = call(*window.instance, QStringLiteral("Target.closeTarget"),
                             {{QStringLiteral("targetId"), tab.targetId}});
    if (!closed)
        return false;
    // the browser answers before the tab is gone: wait until its target disappears
    QDeadlineTimer deadline(callTimeoutMs_);
    while (!deadline.hasExpired()) {
        const auto targets = call(*window.instance, QStringLiteral("Target.getTargets"), {});
        if (!targets)
            return false;
        const QJsonArray infos = targets->value(QStringLiteral("targetInfos")).toArray();
        const bool present = std::any_of(infos.begin(), infos.end(), [&](const QJsonValue& v) {
            return v.toObject().value(QStringLiteral("targetId")).toString() == tab.targetId;
        });
        if (!present)
            return true;
        QThread::msleep(20);
    }
    failure_ = QStringLiteral("the tab did not close in time");
    return false;
}

ScriptReply DevToolsBrowser::command(const QString& name, const QList<ObjectNode>& targets,
                                     const QString& targetText) {
    requireSnapshot();
    const RequestBudget budget(*this);
    if (name == u"activate") {
        // the front window's active tab brings the browser forward
        if (!windows_.isEmpty()) {
            Window& front = windows_.front();
            const int active = front.activeTabIndex - 1;
            if (active < front.tabs.size())
                call(*front.instance, QStringLiteral("Target.activateTarget"),
                     {{QStringLiteral("targetId"), front.tabs[active].targetId}});
        }
        return ScriptReply::ok();
    }
    if (name != u"close")
        return ScriptReply::fail(ScriptFailure::doesNotUnderstand(targetText, name));
    QList<std::pair<Window*, Tab>> doomed;
    for (const ObjectNode& node : targets) {
        if (node.kind == applicationNode || node.a >= windows_.size())
            return ScriptReply::fail(ScriptFailure::doesNotUnderstand(targetText, name));
        Window& window = windows_[node.a];
        if (node.kind == windowNode) {
            for (const Tab& tab : window.tabs)
                doomed.append({&window, tab});
        } else if (node.c < window.tabs.size()) {
            doomed.append({&window, window.tabs[node.c]});
        }
    }
    for (auto& [window, tab] : doomed) {
        if (!closeTab(*window, tab)) {
            stale_ = true;
            return ScriptReply::fail(ScriptFailure{-2700, failure_});
        }
    }
    stale_ = true;
    return ScriptReply::ok();
}
