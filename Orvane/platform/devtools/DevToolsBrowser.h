#pragma once

#include "Orvane/platform/BrowserAccess.h"
#include "Orvane/platform/apps/ObjectTreeApplication.h"
#include "Orvane/platform/devtools/DevToolsConnection.h"
#include "Orvane/platform/devtools/DevToolsDiscovery.h"
#include "Orvane/support/Clock.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>

#include <map>
#include <memory>

// A running Chromium-family browser (one or several instances of it, one per profile) as
// scripts see it, with Chromium's dictionary, driven through the DevTools protocol:
//   window: id, index, visible, miniaturized, active tab index, name;
//           elements: tabs (in tab-strip order)
//   tab:    id, title, URL
//   commands: activate, close (a tab, or a window's tabs; returns once the browser reports the
//           tab gone); settable: active tab index, miniaturized (false restores a minimised
//           window), index (1 raises the window)
// Ids are ours: window and tab ids come from one counter, so no tab id ever equals a window id, and
// each is never reused. A window id stands for one instance's DevTools window (the instances pick
// their window ids apart, so two may give the same one) while both run; a tab id for one tab
// target while its instance runs.
// Window order: windows this process raised come first, most recent first; the others follow
// in the order Orvane first saw them. The protocol does not tell which window is in front, so
// that is the best that can be known.
// The model is read once per script (a snapshot of the tab targets) and read again after every
// change a script makes. The protocol has no call that lists a window's tabs and no event when a
// tab moves to another window, and asking each tab's window costs a round trip per tab; so a
// tab's window is asked when the tab is new, and asked again for every tab of a window whose
// strip no longer adds up (positions not 0…n−1 or changed, not exactly one active tab): what a
// tab moving in or out leaves behind.
// All calls run on the script execution thread. Reading a snapshot takes at most `callTimeoutMs`
// per instance, and an instance that does not answer costs only its own tabs (it is named in a
// printed error line); a command takes at most `callTimeoutMs` in all. A hung browser cannot hold
// the script queue much past its limits. An instance asking its user whether to allow Orvane
// (remote debugging turned on from its settings) holds one handshake open, and listings go on
// without it and without waiting (DevToolsConnection).
class DevToolsBrowser final : public ObjectTreeApplication {
public:
    static constexpr int defaultCallTimeoutMs = 2000;

    explicit DevToolsBrowser(QString name, int callTimeoutMs = defaultCallTimeoutMs,
                             std::shared_ptr<Clock> clock = Clock::system(),
                             int consentLimitMs = DevToolsConnection::defaultConsentLimitMs);
    ~DevToolsBrowser() override;

    // The live instances (from the process table), with their endpoints where they have one.
    // Connections of instances that stay are kept; a new script reads a fresh snapshot.
    void setInstances(const QList<DevToolsInstance>& instances);
    bool hasInstances() const;

    using Access = BrowserAccess;
    // Whether scripts can reach the browser: an open DevTools connection (granted), a browser
    // asking its user whether to allow Orvane's (asking: its question is open), a running
    // browser without a reachable endpoint or one that refused the connection (denied).
    // `reason`: for denied after the user declined, or left the question unanswered, what to do
    // (a sentence for the user); empty otherwise.
    Access access(QString* reason = nullptr);
    // The user asked to be asked again (a permission row's Request): an instance that was
    // declined, or whose question went unanswered, may ask once more.
    void allowAsking();

    QString name() const override { return name_; }
    const ScriptingDictionary& dictionary() const override;
    bool isRunning() const override { return hasInstances(); }

protected:
    std::optional<QList<ObjectNode>> elements(const ObjectNode& container,
                                              const QString& cls) override;
    std::optional<ScriptValue> property(const ObjectNode& node, const QString& name) override;
    SetResult setProperty(const ObjectNode& node, const QString& name,
                          const ScriptValue& value) override;
    QList<SpecifierStep> canonicalSteps(const ObjectNode& node) const override;
    ScriptReply command(const QString& name, const QList<ObjectNode>& targets,
                        const QString& targetText) override;
    bool isRunningLocked() const override { return !instances_.empty(); }

private:
    struct KnownTab {
        qint64 id = 0;
        qint64 nativeWindowId = 0; // as last asked
        int stripIndex = -1;       // as last listed
    };
    struct Instance {
        qint64 pid = 0;
        std::optional<DevToolsEndpoint> endpoint;
        QString unreachable;
        std::unique_ptr<DevToolsConnection> connection;
        QHash<QString, KnownTab> tabs;   // by target id
        QHash<qint64, qint64> windowIds; // DevTools window id -> ours
    };
    struct Tab {
        QString targetId;
        qint64 id = 0;
        QString title;
        QString url;
        int stripIndex = 0;
        bool active = false;
    };
    // A tab as the target list shows it.
    struct ListedTab {
        QString targetId;
        QString title;
        QString url;
        int stripIndex = 0;
        bool active = false;
        bool hasStrip = false; // the browser told its place in the tab strip
    };
    struct Window {
        qint64 id = 0;
        qint64 nativeId = 0; // the instance's DevTools window id
        Instance* instance = nullptr;
        QList<Tab> tabs;
        int activeTabIndex = 1;
    };

    // Reads the snapshot if the last one is stale; false with `failure_` when it cannot.
    bool refresh();
    // refresh(), raising the browser's error (-1743 when it cannot be reached) on failure.
    void requireSnapshot();
    bool readInstance(Instance& instance, QList<Window>& windows);
    // Asks the window of each of `targetIds` at once; false when the browser does not answer.
    bool askWindows(Instance& instance, const QStringList& targetIds);
    // The windows (the instance's ids) whose strip does not add up with the tabs' known windows.
    static QSet<qint64> doubtfulWindows(const Instance& instance, const QList<ListedTab>& listed);
    QList<Window> windowsOf(Instance& instance, const QList<ListedTab>& listed);
    void orderWindows(QList<Window>& windows);
    std::optional<QJsonObject> call(Instance& instance, const QString& method,
                                    const QJsonObject& params);
    bool closeTab(Window& window, const Tab& tab);
    QString instanceName(const Instance& instance) const;
    // The time the next call may take, or none with `failure_` (no endpoint, time is up).
    std::optional<int> timeLeft(const Instance& instance);
    // Milliseconds left of the request's limit (-1 outside a request).
    qint64 requestRemainingMs() const;
    void noteFailure(const Instance& instance, const QString& error);

    // While alive, every call of this request shares one deadline of the call limit.
    class RequestBudget {
    public:
        explicit RequestBudget(DevToolsBrowser& browser)
            : browser_(browser) {
            browser_.requestDeadline_ = browser_.clock_->now() + browser_.callTimeoutMs_ / 1000.0;
        }
        ~RequestBudget() { browser_.requestDeadline_.reset(); }

    private:
        DevToolsBrowser& browser_;
    };

    const QString name_;
    const int callTimeoutMs_;
    const int consentLimitMs_;
    const std::shared_ptr<Clock> clock_;
    std::optional<double> requestDeadline_; // seconds on `clock_`; none outside a request
    bool lastCallAnswered_ = false;         // the last call's failure came from the browser itself
    std::map<qint64, Instance> instances_;  // by pid
    QList<Window> windows_;
    bool stale_ = true;
    QString failure_;
    qint64 nextId_ = 1;           // windows' and tabs' ids alike
    QList<qint64> raisedWindows_; // most recent first
};
