#pragma once

#include "Orvane/platform/BrowserAccess.h"
#include "Orvane/platform/bidi/BiDiConnection.h"
#include "Orvane/platform/bidi/BiDiDiscovery.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <variant>

struct BiDiReply;
struct LinuxApplication;

// A running Firefox-family browser (one or several instances of it, one per profile) driven
// through WebDriver BiDi, one persistent connection per instance:
//   windows: the browser's client windows, each given an id of ours (stable while Orvane runs,
//            never reused); tabs: the top-level browsing contexts, in tab-strip order
//   tab:     its browsing context id, title and URL
// Window order: windows Orvane raised come first, most recent first; the others follow in the
// browser's own order (the order its window list gives, instance by instance).
// Tabs the browser has not loaded (restored on demand, unloaded to save memory) have no browsing
// context and are not in the browser's tree, so they are not listed and nothing here makes them
// load. Titles are not part of the tree: each listed page's title is read with an expression in
// a sandbox of ours (no page script runs) and kept while the tab shows the same URL, for
// `titleLifetimeMs`; a title that does not come within `titleLimitMs` lists the URL instead.
// Everything runs on the main thread and suspends while the browser answers; the process table
// is read on a worker thread.
//
// Coroutine hazard: the set of instances may change at every suspension (a refresh, a browser
// quitting); operations look their instance up again after each answer.
class BiDiBrowser {
public:
    static constexpr int defaultTitleLimitMs = 1000;
    static constexpr int defaultTitleLifetimeMs = 5000;

    struct Tab {
        QString context;
        QString title;
        QString url;
    };
    struct Window {
        qint64 id = 0;
        QList<Tab> tabs;
    };
    struct Failure {
        QString message;
        bool timedOut = false;
    };
    using Access = BrowserAccess;
    enum class CloseOutcome { closed, notFound, notRunning, failed };
    struct Closing {
        CloseOutcome outcome = CloseOutcome::failed;
        QString message; // why it failed
        bool timedOut = false;
    };

    // `name` is the browser's display name for messages; `bundleId` picks its Linux executables.
    BiDiBrowser(QString name, QString bundleId, QString procRoot = QStringLiteral("/proc"),
                QString homeDir = {}, int titleLimitMs = defaultTitleLimitMs,
                int titleLifetimeMs = defaultTitleLifetimeMs,
                int sessionOpenLimitMs = BiDiConnection::defaultOpenLimitMs);
    ~BiDiBrowser();
    BiDiBrowser(const BiDiBrowser&) = delete;
    BiDiBrowser& operator=(const BiDiBrowser&) = delete;

    // Reads the process table again (on a worker thread): instances that stay keep their
    // connections, new ones get one, gone ones are closed.
    QCoro::Task<void> refresh();
    // The instances with their endpoints (none: remote debugging is off), by process id.
    using Instances = QList<std::pair<qint64, std::optional<BiDiEndpoint>>>;
    void setInstances(const Instances& instances);

    // The windows of every instance that answers; a failure only when none does.
    QCoro::Task<std::variant<QList<Window>, Failure>> windows(QDeadlineTimer deadline);
    // refresh() then windows(), overlapped: the instances of the last reading are asked while
    // the process table is read, and asked again only when the table changed.
    QCoro::Task<std::variant<QList<Window>, Failure>> currentWindows(QDeadlineTimer deadline);
    // Selects the tab and raises and focuses its window (restoring it when minimised).
    QCoro::Task<void> activate(QString context);
    QCoro::Task<Closing> close(QString context, QDeadlineTimer deadline);
    // Whether Orvane can drive the browser: a session opened (granted), a running browser
    // without a reachable endpoint or one that refused the session (denied).
    QCoro::Task<Access> access(QDeadlineTimer deadline);
    // After a denied access(): what keeps the session from Orvane when it is not remote
    // debugging (another client holds it, or it is an earlier Orvane's that no one may end), as
    // a clause for the user; empty otherwise.
    QString accessReason() const { return accessReason_; }

    // Ends Orvane's session with every instance and forgets them (the next operation reads the
    // process table again). The sessions end asynchronously: see
    // BiDiConnection::finishEndingSessions.
    void endSessions();

    // The connection to the instance with this process id, if it has one (tests drive the
    // browser through the same session: the browser allows only one).
    BiDiConnection* connection(qint64 pid) const;
    // How many tabs' places and windows' ids are kept: only those of the last listings.
    qsizetype knownTabCount() const { return places_.size(); }
    qsizetype knownWindowCount() const { return windowIds_.size(); }

private:
    struct CachedTitle {
        QString url;
        QString title;
        QDeadlineTimer expiry;
    };
    // Shared with the title reads still running, which may outlive a listing and the instance.
    struct TitleCache {
        QHash<QString, CachedTitle> titles; // by browsing context
        QSet<QString> inFlight;
    };
    class TitleBatch;
    struct Instance {
        std::optional<BiDiEndpoint> endpoint;
        std::unique_ptr<BiDiConnection> connection;
        std::shared_ptr<TitleCache> titles = std::make_shared<TitleCache>();
    };
    struct Place {
        qint64 pid = 0;
        QString clientWindow;
    };

    // Reads the process table on a worker thread; known processes keep their endpoints.
    QFuture<Instances> readProcessTable() const;
    bool hasSameInstances(const Instances& instances) const;
    QCoro::Task<std::variant<QList<Window>, Failure>> readInstance(qint64 pid,
                                                                   QDeadlineTimer deadline);
    QCoro::Task<void> readTitles(qint64 pid, QList<Window>& windows, QDeadlineTimer deadline);
    static QCoro::Task<void> fetchTitle(QPointer<BiDiConnection> connection,
                                        std::shared_ptr<TitleCache> cache, QString context,
                                        QString url, QDeadlineTimer deadline, int lifetimeMs,
                                        std::shared_ptr<TitleBatch> batch);
    // One command to the instance's connection, while the instance is still there.
    QCoro::Task<BiDiReply> ask(qint64 pid, QString method, QJsonObject params,
                               QDeadlineTimer deadline);
    qint64 windowIdFor(const QString& clientWindow);
    // After a listing of instance `pid`: forgets the places of its tabs not listed, of instances
    // gone, and the ids of windows no listed tab is in.
    void forgetVanished(qint64 pid, const QSet<QString>& listedContexts);
    // What keeps the connection's session from Orvane, for the user (empty: nothing of that).
    QString sessionProblem(const BiDiConnection& connection) const;
    void orderWindows(QList<Window>& windows) const;
    QList<qint64> candidatesFor(const QString& context) const;

    const QString name_;
    const LinuxApplication* application_;
    const QString procRoot_;
    const QString homeDir_;
    const int titleLimitMs_;
    const int titleLifetimeMs_;
    const int sessionOpenLimitMs_;
    std::map<qint64, Instance> instances_;
    QHash<QString, qint64> windowIds_; // client window id -> ours
    qint64 nextWindowId_ = 1;
    QHash<QString, Place> places_; // browsing context -> where the last listing saw it
    QList<qint64> raisedWindows_;  // most recent first
    QString accessReason_;
};
