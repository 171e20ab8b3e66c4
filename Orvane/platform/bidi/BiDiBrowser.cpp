#include "Orvane/platform/bidi/BiDiBrowser.h"

#include "Orvane/platform/LinuxApplications.h"
#include "Orvane/platform/ProcessTable.h"
#include "Orvane/platform/bidi/BiDiConnection.h"
#include "Orvane/support/SingleResume.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace {
using Instances = BiDiBrowser::Instances;

QUrl sessionUrlOf(const std::optional<BiDiEndpoint>& endpoint) {
    return endpoint ? endpoint->sessionUrl : QUrl();
}

// A process keeps its endpoint for life, so only processes new since the last reading are
// looked into (the ownership check reads every open file of the browser).
Instances readInstances(const LinuxApplication* application, const QString& procRoot,
                        const QString& homeDir, const QHash<qint64, BiDiEndpoint>& known) {
    Instances instances;
    if (!application)
        return instances;
    // only the browser's own processes have their command lines read
    const auto ours = [application](const QString& executable) {
        return application->isExecutable(executable);
    };
    for (const ProcessInfo& process : runningProcesses(procRoot, ours)) {
        if (!application->isBrowserProcess(process))
            continue;
        const auto endpoint = known.constFind(process.pid);
        instances.append(
            {process.pid, endpoint != known.cend()
                              ? std::optional(*endpoint)
                              : BiDiDiscovery::endpoint(process, *application, procRoot, homeDir)});
    }
    return instances;
}

QDeadlineTimer earlier(QDeadlineTimer a, QDeadlineTimer b) {
    return a.deadline() <= b.deadline() ? a : b;
}
} // namespace

// The title reads one listing waits for: it goes on when the last one is in, or at its limit.
class BiDiBrowser::TitleBatch {
public:
    void started() { ++outstanding_; }
    void finished() {
        if (--outstanding_ == 0)
            done_->resumeWith(true);
    }
    // Suspends until the last read is in, or until the deadline.
    SingleResume<bool>::Awaiter wait(QDeadlineTimer deadline) {
        auto done = done_;
        const bool idle = outstanding_ == 0;
        return done_->suspend([done, deadline, idle] {
            if (idle) {
                done->resumeWith(true);
                return;
            }
            QTimer::singleShot(std::max<qint64>(0, deadline.remainingTime()),
                               QCoreApplication::instance(), [done] { done->resumeWith(false); });
        });
    }

private:
    int outstanding_ = 0;
    std::shared_ptr<SingleResume<bool>> done_ =
        std::make_shared<SingleResume<bool>>(QCoreApplication::instance());
};

// Reads one page's title into the cache; runs on after the listing that started it went on.
QCoro::Task<void> BiDiBrowser::fetchTitle(QPointer<BiDiConnection> connection,
                                          std::shared_ptr<TitleCache> cache, QString context,
                                          QString url, QDeadlineTimer deadline, int lifetimeMs,
                                          std::shared_ptr<TitleBatch> batch) {
    if (!connection)
        co_return;
    cache->inFlight.insert(context);
    if (batch)
        batch->started();
    // in a sandbox of ours: the page's own scripts neither run nor see it
    const QJsonObject target{{QStringLiteral("context"), context},
                             {QStringLiteral("sandbox"), QStringLiteral("orvane")}};
    const QJsonObject params{{QStringLiteral("expression"), QStringLiteral("document.title")},
                             {QStringLiteral("target"), target},
                             {QStringLiteral("awaitPromise"), false},
                             {QStringLiteral("resultOwnership"), QStringLiteral("none")}};
    auto asking = connection->call(QStringLiteral("script.evaluate"), params, deadline);
    const BiDiReply reply = co_await asking;
    cache->inFlight.remove(context);
    const QJsonObject value =
        reply.result ? reply.result->value(QStringLiteral("result")).toObject() : QJsonObject();
    if (value.value(QStringLiteral("type")).toString() == QLatin1String("string")) {
        cache->titles.insert(context,
                             CachedTitle{url, value.value(QStringLiteral("value")).toString(),
                                         QDeadlineTimer(lifetimeMs)});
    }
    if (batch)
        batch->finished();
}

BiDiBrowser::BiDiBrowser(QString name, QString bundleId, QString procRoot, QString homeDir,
                         int titleLimitMs, int titleLifetimeMs, int sessionOpenLimitMs)
    : name_(std::move(name))
    , application_(linuxApplication(bundleId))
    , procRoot_(std::move(procRoot))
    , homeDir_(std::move(homeDir))
    , titleLimitMs_(titleLimitMs)
    , titleLifetimeMs_(titleLifetimeMs)
    , sessionOpenLimitMs_(sessionOpenLimitMs) {}

BiDiBrowser::~BiDiBrowser() = default;

QFuture<Instances> BiDiBrowser::readProcessTable() const {
    QHash<qint64, BiDiEndpoint> known;
    for (const auto& [pid, instance] : instances_) {
        if (instance.endpoint)
            known.insert(pid, *instance.endpoint);
    }
    return QtConcurrent::run(readInstances, application_, procRoot_, homeDir_, known);
}

QCoro::Task<void> BiDiBrowser::refresh() {
    auto reading = readProcessTable();
    const Instances instances = co_await reading;
    setInstances(instances);
}

bool BiDiBrowser::hasSameInstances(const Instances& instances) const {
    if (qsizetype(instances_.size()) != instances.size())
        return false;
    return std::all_of(instances.begin(), instances.end(), [this](const auto& found) {
        const auto kept = instances_.find(found.first);
        return kept != instances_.end() &&
               sessionUrlOf(kept->second.endpoint) == sessionUrlOf(found.second);
    });
}

void BiDiBrowser::setInstances(const Instances& instances) {
    std::map<qint64, Instance> next;
    for (const auto& [pid, endpoint] : instances) {
        auto kept = instances_.find(pid);
        const QUrl url = sessionUrlOf(endpoint);
        if (kept != instances_.end() && sessionUrlOf(kept->second.endpoint) == url) {
            next.emplace(pid, std::move(kept->second));
            continue;
        }
        Instance instance;
        instance.endpoint = endpoint;
        if (endpoint)
            instance.connection =
                std::make_unique<BiDiConnection>(url, pid, nullptr, sessionOpenLimitMs_);
        next.emplace(pid, std::move(instance));
    }
    instances_ = std::move(next);
}

BiDiConnection* BiDiBrowser::connection(qint64 pid) const {
    const auto found = instances_.find(pid);
    return found == instances_.end() ? nullptr : found->second.connection.get();
}

qint64 BiDiBrowser::windowIdFor(const QString& clientWindow) {
    auto found = windowIds_.find(clientWindow);
    if (found == windowIds_.end())
        found = windowIds_.insert(clientWindow, nextWindowId_++);
    return found.value();
}

QCoro::Task<std::variant<QList<BiDiBrowser::Window>, BiDiBrowser::Failure>>
BiDiBrowser::windows(QDeadlineTimer deadline) {
    forgetVanished(0, {}); // instances that quit (pid 0 is no instance)
    QList<qint64> pids;
    for (const auto& [pid, instance] : instances_)
        pids.append(pid);
    QList<Window> windows;
    std::optional<Failure> firstFailure;
    bool anyRead = false;
    for (qint64 pid : pids) {
        auto reading = readInstance(pid, deadline);
        auto read = co_await reading;
        if (auto* failure = std::get_if<Failure>(&read)) {
            if (!firstFailure)
                firstFailure = *failure;
            continue;
        }
        anyRead = true;
        windows += std::get<QList<Window>>(read);
    }
    if (!anyRead && firstFailure)
        co_return *firstFailure;
    orderWindows(windows);
    co_return windows;
}

QCoro::Task<std::variant<QList<BiDiBrowser::Window>, BiDiBrowser::Failure>>
BiDiBrowser::currentWindows(QDeadlineTimer deadline) {
    auto reading = readProcessTable();
    std::optional<std::variant<QList<Window>, Failure>> early;
    if (!instances_.empty()) {
        auto listing = windows(deadline);
        early = co_await listing;
    }
    const Instances instances = co_await reading;
    if (early && hasSameInstances(instances))
        co_return std::move(*early);
    setInstances(instances);
    auto listing = windows(deadline);
    co_return co_await listing;
}

QCoro::Task<std::variant<QList<BiDiBrowser::Window>, BiDiBrowser::Failure>>
BiDiBrowser::readInstance(qint64 pid, QDeadlineTimer deadline) {
    const auto found = instances_.find(pid);
    if (found == instances_.end())
        co_return Failure{QStringLiteral("%1 quit").arg(name_)};
    if (!found->second.connection) {
        co_return Failure{
            QStringLiteral("%1 has no reachable WebDriver BiDi endpoint (remote debugging is off)")
                .arg(name_)};
    }
    auto asking = ask(pid, QStringLiteral("browsingContext.getTree"),
                      {{QStringLiteral("maxDepth"), 0}}, deadline);
    const BiDiReply tree = co_await asking;
    if (!tree.result) {
        const BiDiConnection* connection = this->connection(pid);
        const QString problem = connection ? sessionProblem(*connection) : QString();
        QString why = tree.message;
        if (!problem.isEmpty())
            why = problem;
        else if (tree.timedOut)
            why = QStringLiteral("%1 did not answer in time").arg(name_);
        co_return Failure{why, tree.timedOut && problem.isEmpty()};
    }
    QList<Window> windows;
    QHash<QString, qsizetype> windowPositions;
    QSet<QString> listedContexts;
    for (const QJsonValue& value : tree.result->value(QStringLiteral("contexts")).toArray()) {
        const QJsonObject info = value.toObject();
        const QString clientWindow = info.value(QStringLiteral("clientWindow")).toString();
        Tab tab{info.value(QStringLiteral("context")).toString(), QString(),
                info.value(QStringLiteral("url")).toString()};
        if (!windowPositions.contains(clientWindow)) {
            windowPositions.insert(clientWindow, windows.size());
            windows.append(Window{windowIdFor(clientWindow), {}});
        }
        places_.insert(tab.context, Place{pid, clientWindow});
        listedContexts.insert(tab.context);
        windows[windowPositions.value(clientWindow)].tabs.append(tab);
    }
    forgetVanished(pid, listedContexts);
    auto titling = readTitles(pid, windows, deadline);
    co_await titling;
    co_return windows;
}

void BiDiBrowser::forgetVanished(qint64 pid, const QSet<QString>& listedContexts) {
    // only what this listing shows of this instance (and what other instances hold) is kept:
    // closed tabs and windows, and instances that quit, leave nothing behind
    QSet<QString> liveWindows;
    for (auto it = places_.begin(); it != places_.end();) {
        const bool listedHere = it->pid == pid && listedContexts.contains(it.key());
        const bool otherInstance = it->pid != pid && instances_.count(it->pid);
        if (!listedHere && !otherInstance) {
            it = places_.erase(it);
            continue;
        }
        liveWindows.insert(it->clientWindow);
        ++it;
    }
    windowIds_.removeIf([&](const auto& entry) { return !liveWindows.contains(entry.key()); });
    const QList<qint64> ids = windowIds_.values();
    raisedWindows_.removeIf([&](qint64 id) { return !ids.contains(id); });
}

QCoro::Task<void> BiDiBrowser::readTitles(qint64 pid, QList<Window>& windows,
                                          QDeadlineTimer deadline) {
    const auto found = instances_.find(pid);
    if (found == instances_.end())
        co_return;
    const std::shared_ptr<TitleCache> cache = found->second.titles;
    const QPointer<BiDiConnection> connection = found->second.connection.get();
    // the listing waits only for pages it has no title of; titles read earlier are shown, and
    // read again in the background once they are old
    auto batch = std::make_shared<TitleBatch>();
    QSet<QString> listed;
    for (const Window& window : std::as_const(windows)) {
        for (const Tab& tab : window.tabs) {
            listed.insert(tab.context);
            const auto cached = cache->titles.constFind(tab.context);
            const bool known = cached != cache->titles.cend() && cached->url == tab.url;
            if (known && !cached->expiry.hasExpired())
                continue;
            if (!cache->inFlight.contains(tab.context))
                fetchTitle(connection, cache, tab.context, tab.url, deadline, titleLifetimeMs_,
                           known ? nullptr : batch);
        }
    }
    auto waiting = batch->wait(earlier(deadline, QDeadlineTimer(titleLimitMs_)));
    co_await waiting;
    for (Window& window : windows) {
        for (Tab& tab : window.tabs) {
            const auto cached = cache->titles.constFind(tab.context);
            if (cached != cache->titles.cend() && cached->url == tab.url)
                tab.title = cached->title;
            if (tab.title.isEmpty())
                tab.title = tab.url; // untitled, or the page has not answered yet
        }
    }
    // forget closed tabs, so the cache stays small
    for (auto it = cache->titles.begin(); it != cache->titles.end();)
        it = listed.contains(it.key()) ? std::next(it) : cache->titles.erase(it);
}

void BiDiBrowser::orderWindows(QList<Window>& windows) const {
    std::stable_sort(windows.begin(), windows.end(), [this](const Window& a, const Window& b) {
        const qsizetype ra = raisedWindows_.indexOf(a.id);
        const qsizetype rb = raisedWindows_.indexOf(b.id);
        if ((ra >= 0) != (rb >= 0))
            return ra >= 0;
        return ra >= 0 && ra < rb;
    });
}

QCoro::Task<BiDiReply> BiDiBrowser::ask(qint64 pid, QString method, QJsonObject params,
                                        QDeadlineTimer deadline) {
    BiDiConnection* connection = this->connection(pid);
    if (!connection) {
        BiDiReply gone;
        gone.message = QStringLiteral("%1 quit").arg(name_);
        co_return gone;
    }
    auto asking = connection->call(std::move(method), std::move(params), deadline);
    co_return co_await asking;
}

QList<qint64> BiDiBrowser::candidatesFor(const QString& context) const {
    // where the last listing saw it first; context ids are unique, so any other instance next
    QList<qint64> pids;
    const auto place = places_.constFind(context);
    if (place != places_.cend() && instances_.count(place->pid))
        pids.append(place->pid);
    for (const auto& [pid, instance] : instances_) {
        if (instance.connection && !pids.contains(pid))
            pids.append(pid);
    }
    return pids;
}

QCoro::Task<void> BiDiBrowser::activate(QString context) {
    const QDeadlineTimer noLimit(QDeadlineTimer::Forever);
    for (qint64 pid : candidatesFor(context)) {
        const QString clientWindow = places_.value(context).clientWindow;
        if (!clientWindow.isEmpty()) {
            auto asking = ask(pid, QStringLiteral("browser.getClientWindows"), {}, noLimit);
            const BiDiReply windows = co_await asking;
            const QJsonArray states =
                windows.result ? windows.result->value(QStringLiteral("clientWindows")).toArray()
                               : QJsonArray();
            const bool minimised =
                std::any_of(states.begin(), states.end(), [&](const QJsonValue& v) {
                    return v[QStringLiteral("clientWindow")].toString() == clientWindow &&
                           v[QStringLiteral("state")].toString() == QLatin1String("minimized");
                });
            if (minimised) {
                const QJsonObject params{{QStringLiteral("clientWindow"), clientWindow},
                                         {QStringLiteral("state"), QStringLiteral("normal")}};
                auto restoring =
                    ask(pid, QStringLiteral("browser.setClientWindowState"), params, noLimit);
                co_await restoring;
            }
        }
        // selects the tab, and raises and focuses its window
        auto activating = ask(pid, QStringLiteral("browsingContext.activate"),
                              {{QStringLiteral("context"), context}}, noLimit);
        const BiDiReply activated = co_await activating;
        if (activated.result) {
            const qint64 windowId = windowIds_.value(clientWindow, 0);
            if (windowId != 0) {
                raisedWindows_.removeAll(windowId);
                raisedWindows_.prepend(windowId);
            }
            co_return;
        }
    }
}

QCoro::Task<BiDiBrowser::Closing> BiDiBrowser::close(QString context, QDeadlineTimer deadline) {
    if (instances_.empty())
        co_return Closing{CloseOutcome::notRunning, {}, false};
    std::optional<Closing> failure;
    const QList<qint64> candidates = candidatesFor(context);
    if (candidates.isEmpty()) {
        co_return Closing{CloseOutcome::failed,
                          QStringLiteral("%1 has no reachable WebDriver BiDi endpoint").arg(name_),
                          false};
    }
    for (qint64 pid : candidates) {
        auto closing = ask(pid, QStringLiteral("browsingContext.close"),
                           {{QStringLiteral("context"), context}}, deadline);
        const BiDiReply reply = co_await closing;
        if (reply.result) {
            places_.remove(context);
            co_return Closing{CloseOutcome::closed, {}, false};
        }
        if (reply.error != QLatin1String("no such frame") && !failure)
            failure = Closing{CloseOutcome::failed, reply.message, reply.timedOut};
    }
    if (failure)
        co_return *failure;
    co_return Closing{CloseOutcome::notFound, {}, false};
}

void BiDiBrowser::endSessions() {
    instances_.clear(); // each connection ends its session as it goes
}

QString BiDiBrowser::sessionProblem(const BiDiConnection& connection) const {
    switch (connection.openFailureKind()) {
    case BiDiConnection::OpenFailure::sessionTaken:
        return QStringLiteral("another remote client holds %1's only session: close it, or "
                              "restart %1")
            .arg(name_);
    case BiDiConnection::OpenFailure::sessionLeftBehind:
        return QStringLiteral("%1 still holds the session of an earlier Orvane that ended "
                              "without closing it, which %1 lets no other client end: restart "
                              "%1 once")
            .arg(name_);
    default:
        return {};
    }
}

QCoro::Task<BiDiBrowser::Access> BiDiBrowser::access(QDeadlineTimer deadline) {
    accessReason_.clear();
    auto refreshing = refresh();
    co_await refreshing;
    if (instances_.empty())
        co_return Access::notRunning;
    QList<QPointer<BiDiConnection>> connections;
    for (const auto& [pid, instance] : instances_) {
        if (instance.connection)
            connections.append(instance.connection.get());
    }
    QString reason;
    for (const QPointer<BiDiConnection>& connection : connections) {
        if (!connection)
            continue;
        auto opening = connection->ensureSession(deadline);
        if (co_await opening)
            co_return Access::granted;
        if (connection && reason.isEmpty())
            reason = sessionProblem(*connection);
    }
    accessReason_ = reason;
    co_return Access::denied;
}
