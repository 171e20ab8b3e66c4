#include "Orvane/platform/devtools/DevToolsBrowser.h"

#include "Orvane/platform/devtools/DevToolsConnection.h"
#include "Orvane/support/Print.h"

#include <QJsonArray>
#include <QSet>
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

DevToolsBrowser::DevToolsBrowser(QString name, int callTimeoutMs, std::shared_ptr<Clock> clock,
                                 int consentLimitMs)
    : name_(std::move(name))
    , callTimeoutMs_(callTimeoutMs)
    , consentLimitMs_(consentLimitMs)
    , clock_(std::move(clock)) {}

DevToolsBrowser::~DevToolsBrowser() = default;

const ScriptingDictionary& DevToolsBrowser::dictionary() const {
    return ScriptingDictionary::chromium();
}

void DevToolsBrowser::setInstances(const QList<DevToolsInstance>& instances) {
    std::lock_guard guard(stateMutex());
    std::map<qint64, Instance> next;
    const auto urlOf = [](const std::optional<DevToolsEndpoint>& e) {
        return e ? e->browserUrl : QUrl();
    };
    for (const DevToolsInstance& found : instances) {
        auto kept = instances_.find(found.pid);
        if (kept != instances_.end() && urlOf(kept->second.endpoint) == urlOf(found.endpoint)) {
            kept->second.unreachable = found.unreachable;
            next.emplace(found.pid, std::move(kept->second));
            continue;
        }
        Instance instance;
        instance.pid = found.pid;
        instance.endpoint = found.endpoint;
        instance.unreachable = found.unreachable;
        if (found.endpoint)
            instance.connection =
                std::make_unique<DevToolsConnection>(found.endpoint->browserUrl, consentLimitMs_);
        next.emplace(found.pid, std::move(instance));
    }
    instances_ = std::move(next);
    stale_ = true;
}

bool DevToolsBrowser::hasInstances() const {
    std::lock_guard guard(stateMutex());
    return !instances_.empty();
}

DevToolsBrowser::Access DevToolsBrowser::access(QString* reason) {
    std::lock_guard guard(stateMutex());
    if (reason)
        reason->clear();
    if (instances_.empty())
        return Access::notRunning;
    bool asking = false;
    QString why;
    for (auto& [pid, instance] : instances_) {
        DevToolsConnection* connection = instance.connection.get();
        if (!connection)
            continue;
        if (connection->ensureOpen(callTimeoutMs_))
            return Access::granted;
        asking = asking || connection->isAsking();
        if (why.isEmpty() && connection->wasRefused()) {
            why = QStringLiteral("you declined Orvane's connection in %1: press Request in "
                                 "Orvane's Settings \u203a Browsers to be asked again")
                      .arg(name_);
        } else if (why.isEmpty() && connection->wasGivenUp()) {
            why = QStringLiteral("%1 asked whether to allow Orvane and got no answer: press "
                                 "Request in Orvane's Settings \u203a Browsers to be asked again")
                      .arg(name_);
        }
    }
    if (asking)
        return Access::asking;
    if (reason)
        *reason = why;
    return Access::denied;
}

void DevToolsBrowser::allowAsking() {
    std::lock_guard guard(stateMutex());
    for (auto& [pid, instance] : instances_) {
        if (instance.connection)
            instance.connection->allowAsking();
    }
}

QString DevToolsBrowser::instanceName(const Instance& instance) const {
    return QStringLiteral("%1 (process %2)").arg(name_).arg(instance.pid);
}

std::optional<int> DevToolsBrowser::timeLeft(const Instance& instance) {
    if (!instance.connection) {
        failure_ = QStringLiteral("%1 cannot be reached over DevTools: %2")
                       .arg(instanceName(instance), instance.unreachable);
        lastCallAnswered_ = false;
        return std::nullopt;
    }
    // one request (a snapshot of an instance, a command) may take the call limit in all
    const qint64 remaining = requestRemainingMs();
    if (remaining == 0) {
        failure_ = QStringLiteral("%1 did not answer in time").arg(instanceName(instance));
        lastCallAnswered_ = false;
        return std::nullopt;
    }
    return remaining < 0 ? callTimeoutMs_ : int(std::min<qint64>(remaining, callTimeoutMs_));
}

qint64 DevToolsBrowser::requestRemainingMs() const {
    if (!requestDeadline_)
        return -1;
    return std::max<qint64>(qint64((*requestDeadline_ - clock_->now()) * 1000.0), 0);
}

void DevToolsBrowser::noteFailure(const Instance& instance, const QString& error) {
    if (instance.connection->wasRefused())
        failure_ = QStringLiteral("%1 refused the DevTools connection").arg(instanceName(instance));
    else if (instance.connection->isAsking())
        failure_ = QStringLiteral("%1 is asking its user whether to allow Orvane's connection")
                       .arg(instanceName(instance));
    else
        failure_ = QStringLiteral("%1: %2").arg(instanceName(instance), error);
}

std::optional<QJsonObject> DevToolsBrowser::call(Instance& instance, const QString& method,
                                                 const QJsonObject& params) {
    const std::optional<int> limit = timeLeft(instance);
    if (!limit)
        return std::nullopt;
    DevToolsConnection::Reply reply = instance.connection->call(method, params, *limit);
    lastCallAnswered_ = reply.answered;
    if (!reply.result)
        noteFailure(instance, reply.error);
    return reply.result;
}

bool DevToolsBrowser::askWindows(Instance& instance, const QStringList& targetIds) {
    if (targetIds.isEmpty())
        return true;
    const std::optional<int> limit = timeLeft(instance);
    if (!limit)
        return false;
    QList<DevToolsConnection::Request> requests;
    for (const QString& targetId : targetIds)
        requests.append({QStringLiteral("Browser.getWindowForTarget"),
                         {{QStringLiteral("targetId"), targetId}}});
    const QList<DevToolsConnection::Reply> replies = instance.connection->callAll(requests, *limit);
    for (qsizetype i = 0; i < replies.size(); ++i) {
        const DevToolsConnection::Reply& reply = replies[i];
        if (!reply.answered) {
            lastCallAnswered_ = false;
            noteFailure(instance, reply.error);
            return false; // the browser does not answer: no listing rather than a wrong one
        }
        if (!reply.result) {
            instance.tabs.remove(targetIds[i]); // the tab closed while we looked
            continue;
        }
        KnownTab& known = instance.tabs[targetIds[i]];
        if (known.id == 0)
            known.id = nextId_++;
        known.nativeWindowId = reply.result->value(QStringLiteral("windowId")).toInteger();
    }
    return true;
}

QSet<qint64> DevToolsBrowser::doubtfulWindows(const Instance& instance,
                                              const QList<ListedTab>& listed) {
    struct Strip {
        QList<int> positions;
        int active = 0;
    };
    QHash<qint64, Strip> strips;
    QSet<qint64> doubtful;
    for (const ListedTab& tab : listed) {
        const auto known = instance.tabs.constFind(tab.targetId);
        if (known == instance.tabs.constEnd() || !tab.hasStrip)
            continue;
        Strip& strip = strips[known->nativeWindowId];
        strip.positions.append(tab.stripIndex);
        strip.active += tab.active ? 1 : 0;
        // a tab moving in or out shifts the tabs after it
        if (known->stripIndex >= 0 && known->stripIndex != tab.stripIndex)
            doubtful.insert(known->nativeWindowId);
    }
    for (auto it = strips.begin(); it != strips.end(); ++it) {
        QList<int>& positions = it->positions;
        std::sort(positions.begin(), positions.end());
        bool addsUp = it->active == 1;
        for (qsizetype i = 0; addsUp && i < positions.size(); ++i)
            addsUp = positions[i] == i;
        if (!addsUp)
            doubtful.insert(it.key());
    }
    return doubtful;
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
    QList<ListedTab> listed;
    QSet<QString> live;
    for (const QJsonValue& value : infos) {
        const QJsonObject info = value.toObject();
        if (info.value(QStringLiteral("type")).toString() != wantedType)
            continue;
        const QJsonObject embedder = info.value(QStringLiteral("embedderData")).toObject();
        ListedTab tab;
        tab.targetId = info.value(QStringLiteral("targetId")).toString();
        tab.title = info.value(QStringLiteral("title")).toString();
        tab.url = info.value(QStringLiteral("url")).toString();
        tab.hasStrip = embedder.contains(QStringLiteral("tabStripIndex"));
        tab.stripIndex = embedder.value(QStringLiteral("tabStripIndex")).toInt(int(listed.size()));
        tab.active = embedder.value(QStringLiteral("tabActive")).toBool(false);
        live.insert(tab.targetId);
        listed.append(tab);
    }
    // forget targets that are gone, so the memory stays small
    instance.tabs.removeIf([&](const auto& entry) { return !live.contains(entry.key()); });

    QStringList asked;
    for (const ListedTab& tab : listed) {
        if (!instance.tabs.contains(tab.targetId))
            asked.append(tab.targetId);
    }
    if (!askWindows(instance, asked))
        return false;
    // a strip that does not add up: ask its tabs again; if that does not settle it, ask all
    for (const bool everyTab : {false, true}) {
        const QSet<qint64> doubtful = doubtfulWindows(instance, listed);
        if (doubtful.isEmpty())
            break;
        QStringList again;
        for (const ListedTab& tab : listed) {
            const auto known = instance.tabs.constFind(tab.targetId);
            if (known != instance.tabs.constEnd() && !asked.contains(tab.targetId) &&
                (everyTab || doubtful.contains(known->nativeWindowId)))
                again.append(tab.targetId);
        }
        if (!askWindows(instance, again))
            return false;
        asked += again;
    }
    windows += windowsOf(instance, listed);
    return true;
}

QList<DevToolsBrowser::Window> DevToolsBrowser::windowsOf(Instance& instance,
                                                          const QList<ListedTab>& listed) {
    QHash<qint64, qsizetype> positions; // by the instance's window id
    QList<Window> windows;
    for (const ListedTab& listedTab : listed) {
        const auto known = instance.tabs.find(listedTab.targetId);
        if (known == instance.tabs.end())
            continue;
        known->stripIndex = listedTab.hasStrip ? listedTab.stripIndex : -1;
        const qint64 nativeId = known->nativeWindowId;
        if (!positions.contains(nativeId)) {
            positions.insert(nativeId, windows.size());
            windows.append(Window{0, nativeId, &instance, {}, 1});
        }
        windows[positions.value(nativeId)].tabs.append(Tab{listedTab.targetId, known->id,
                                                           listedTab.title, listedTab.url,
                                                           listedTab.stripIndex, listedTab.active});
    }
    // windows new to us get ids in the instance's order; gone ones are forgotten
    std::sort(windows.begin(), windows.end(),
              [](const Window& a, const Window& b) { return a.nativeId < b.nativeId; });
    QHash<qint64, qint64> windowIds;
    for (Window& window : windows) {
        window.id = instance.windowIds.value(window.nativeId, 0);
        if (window.id == 0)
            window.id = nextId_++;
        windowIds.insert(window.nativeId, window.id);
        std::stable_sort(window.tabs.begin(), window.tabs.end(),
                         [](const Tab& a, const Tab& b) { return a.stripIndex < b.stripIndex; });
        const auto active = std::find_if(window.tabs.begin(), window.tabs.end(),
                                         [](const Tab& t) { return t.active; });
        window.activeTabIndex =
            active == window.tabs.end() ? 1 : int(std::distance(window.tabs.begin(), active)) + 1;
    }
    instance.windowIds = std::move(windowIds);
    return windows;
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
    QList<Window> windows;
    QStringList failures;
    bool anyRead = false;
    for (auto& [pid, instance] : instances_) {
        const RequestBudget budget(*this); // each instance has its own limit
        if (readInstance(instance, windows))
            anyRead = true;
        else
            failures.append(failure_);
    }
    failure_ = failures.join(QStringLiteral("; "));
    if (!anyRead)
        return false;
    // the instances that answered are listed; the others are named
    if (!failures.isEmpty())
        printLine(QStringLiteral("Error loading tabs for %1: %2").arg(name_, failure_));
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
                                 {{QStringLiteral("windowId"), window.nativeId}});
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
                {{QStringLiteral("windowId"), window.nativeId},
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
    if (!closed->value(QStringLiteral("success")).toBool(true)) {
        failure_ = QStringLiteral("%1 did not close the tab").arg(instanceName(*window.instance));
        return false;
    }
    // The browser confirmed the close, and that is the outcome. It answers before the tab is
    // gone: the rest of the request's time lets it disappear, so that a listing right after
    // does not show it; a slow disappearance changes nothing.
    while (requestRemainingMs() != 0) {
        const auto targets = call(*window.instance, QStringLiteral("Target.getTargets"), {});
        if (!targets)
            break;
        const QJsonArray infos = targets->value(QStringLiteral("targetInfos")).toArray();
        const bool present = std::any_of(infos.begin(), infos.end(), [&](const QJsonValue& v) {
            return v.toObject().value(QStringLiteral("targetId")).toString() == tab.targetId;
        });
        if (!present)
            break;
        QThread::msleep(20);
    }
    return true;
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
