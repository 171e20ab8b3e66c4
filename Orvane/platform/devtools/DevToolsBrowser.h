#pragma once

#include "Orvane/platform/apps/ObjectTreeApplication.h"
#include "Orvane/platform/devtools/DevToolsDiscovery.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>

#include <map>
#include <memory>

class DevToolsConnection;

// A running Chromium-family browser (one or several instances of it, one per profile) as
// scripts see it, with Chromium's dictionary, driven through the DevTools protocol:
//   window: id (the DevTools window id), index, visible, miniaturized, active tab index, name;
//           elements: tabs (in tab-strip order)
//   tab:    id (an integer of ours per tab, stable while Orvane runs, never reused), title, URL
//   commands: activate, close (a tab, or a window's tabs; returns once the browser reports the
//           tab gone); settable: active tab index, miniaturized (false restores a minimised
//           window), index (1 raises the window)
// Window order: windows this process raised come first, most recent first; the others follow
// in the order the browser created them (ascending window id). The protocol does not tell which
// window is in front, so that is the best that can be known.
// The model is read once per script (a snapshot of the tab targets, with each tab's window asked
// once and remembered) and read again after every change a script makes. All calls run on the
// script execution thread; one request (reading a snapshot, a command) blocks for at most
// `callTimeoutMs` in all, so a hung browser cannot hold the script queue much past its limits.
class DevToolsBrowser final : public ObjectTreeApplication {
public:
    static constexpr int defaultCallTimeoutMs = 2000;

    explicit DevToolsBrowser(QString name, int callTimeoutMs = defaultCallTimeoutMs);
    ~DevToolsBrowser() override;

    // The live instances (from the process table), with their endpoints where they have one.
    // Connections of instances that stay are kept; a new script reads a fresh snapshot.
    void setInstances(const QList<std::pair<qint64, std::optional<DevToolsEndpoint>>>& instances);
    bool hasInstances() const;

    enum class Access { granted, denied, notRunning };
    // Whether scripts can reach the browser: an open DevTools connection (granted), a running
    // browser without a reachable endpoint or one that refused the connection (denied).
    Access access();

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
    struct Instance {
        qint64 pid = 0;
        std::optional<DevToolsEndpoint> endpoint;
        std::unique_ptr<DevToolsConnection> connection;
        QHash<QString, qint64> windowOfTarget; // asked once per tab target
    };
    struct Tab {
        QString targetId;
        qint64 id = 0;
        QString title;
        QString url;
        int stripIndex = 0;
        bool active = false;
    };
    struct Window {
        qint64 id = 0;
        Instance* instance = nullptr;
        QList<Tab> tabs;
        int activeTabIndex = 1;
    };

    // Reads the snapshot if the last one is stale; false with `failure_` when it cannot.
    bool refresh();
    // refresh(), raising the browser's error (-1743 when it cannot be reached) on failure.
    void requireSnapshot();
    bool readInstance(Instance& instance, QList<Window>& windows);
    void orderWindows(QList<Window>& windows);
    std::optional<QJsonObject> call(Instance& instance, const QString& method,
                                    const QJsonObject& params);
    bool closeTab(Window& window, const Tab& tab);
    qint64 tabIdFor(const QString& targetId);

    // While alive, every call of this request shares one deadline of the call limit.
    class RequestBudget {
    public:
        explicit RequestBudget(DevToolsBrowser& browser)
            : browser_(browser) {
            browser_.requestDeadline_ = QDeadlineTimer(browser_.callTimeoutMs_);
        }
        ~RequestBudget() { browser_.requestDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever); }

    private:
        DevToolsBrowser& browser_;
    };

    const QString name_;
    const int callTimeoutMs_;
    QDeadlineTimer requestDeadline_{QDeadlineTimer::Forever};
    bool lastCallAnswered_ = false;        // the last call's failure came from the browser itself
    std::map<qint64, Instance> instances_; // by pid
    QList<Window> windows_;
    bool stale_ = true;
    QString failure_;
    QHash<QString, qint64> tabIds_;
    qint64 nextTabId_ = 1;
    QList<qint64> raisedWindows_; // most recent first
};
