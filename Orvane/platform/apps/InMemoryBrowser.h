#pragma once

#include "Orvane/platform/apps/ObjectTreeApplication.h"

#include <QJsonObject>

#include <functional>
#include <memory>

// A browser held in memory, scriptable with one of three dictionaries. Tests and the
// orvane-osa tool build it from the fixture format; scripts run against it on the script
// execution thread while tests read and change its state between runs (every method locks).
//
// Dictionaries (what scripts see; windows are listed front to back, window 1 first):
//   chromium  window: id (integer), index, visible, miniaturized, active tab index,
//                     active tab (reference), name (the active tab's title); elements: tabs
//             tab:    id (integer), title, URL
//             commands: close (window or tab; a window without tabs closes), activate
//   webkit    window: id (integer), index, visible, miniaturized, current tab (reference,
//                     settable to a tab of the window), name; elements: tabs
//             tab:    name, URL (no id; referred to by position)
//             commands: close (closing the last tab leaves an invisible window without
//                     tabs), activate
//   arc       window: id (text), name, index, active space (reference); elements: spaces,
//                     tabs (the tabs of all its spaces, space by space)
//             space:  id (text), title; elements: tabs
//             tab:    id (text), title, URL, location
//             commands: focus (a space: it becomes the active space), select (a tab: its
//                     space becomes active and the tab its active tab), close, activate
//   All:      application properties name, frontmost; `set index of window to 1` brings the
//             window to the front; settable where the dictionary has them: index, visible,
//             miniaturized, active tab index, current tab, a tab's URL (navigation); the
//             others are read-only (-10006).
// Answers are id-form references (`tab id 7 of window id 101`; WebKit tabs by position).
// Filters compare text exactly (case-sensitive).
//
// Fixture format (one application; ApplicationRegistry reads the whole file):
//   {"name": "Google Chrome", "dictionary": "chromium", "running": true, "delaySeconds": 0,
//    "frontmost": false,
//    "windows": [{"id": 101, "visible": true, "miniaturized": false, "activeTabIndex": 1,
//                 "readError": false,
//                 "tabs": [{"id": 7, "title": "Inbox", "url": "https://mail.example.com/"}]}]}
//   webkit windows: "currentTabIndex" instead of "activeTabIndex"; tabs {"name", "url"}.
//   arc windows: {"id": "W1", "name": "Arc", "activeSpaceIndex": 1, "miniaturized": false,
//                 "spaces": [{"id": "S1", "title": "Work", "activeTabIndex": 1,
//                             "tabs": [{"id": "T1", "title": "Board", "url": "…",
//                                       "location": "unpinned"}]}]}
//   "url": null stands for a tab whose URL is missing value. Required: "name", "dictionary" and
//   the ids; any other key may be left out: flags, indexes, "location" and "delaySeconds" take
//   the values shown, texts are empty, lists are empty.
//   "readError": every read of that window (its properties, its tabs) fails.
//   "delaySeconds": the application waits that long before answering each request.
class InMemoryBrowser final : public ObjectTreeApplication, private AccessibilityWindows {
public:
    enum class Dictionary { chromium, webkit, arc };

    struct Tab {
        qint64 id = 0;                                 // chromium
        QString textId;                                // arc
        QString title;                                 // chromium and arc `title`, webkit `name`
        std::optional<QString> url;                    // none: missing value
        QString location = QStringLiteral("unpinned"); // arc
        bool operator==(const Tab&) const = default;
    };
    struct Space { // arc
        QString id;
        QString title;
        int activeTabIndex = 1;
        QList<Tab> tabs;
        bool operator==(const Space&) const = default;
    };
    struct Window {
        qint64 id = 0;  // chromium, webkit
        QString textId; // arc
        QString name;   // arc (the others answer the active tab's title)
        bool visible = true;
        bool miniaturized = false;
        int activeTabIndex = 1; // chromium `active tab index`, webkit `current tab`
        QList<Tab> tabs;        // chromium, webkit
        QList<Space> spaces;    // arc
        int activeSpaceIndex = 1;
        bool readError = false;
        bool operator==(const Window&) const = default;
    };

    InMemoryBrowser(QString name, Dictionary dictionary, QList<Window> windows = {});

    // From one application object of the fixture format; null with `error` set when invalid.
    static std::shared_ptr<InMemoryBrowser> fromFixture(const QJsonObject& object, QString* error);
    QJsonObject toFixture() const;
    static std::optional<Dictionary> dictionaryNamed(const QString& name);
    static QString dictionaryName(Dictionary dictionary);

    QString name() const override { return name_; }
    const ScriptingDictionary& dictionary() const override;
    bool isRunning() const override;
    Dictionary dictionaryKind() const { return kind_; }
    AccessibilityWindows* accessibilityWindows() override { return this; }
    ScriptReply perform(const QString& command,
                        const std::optional<ObjectReference>& direct) override;

    // State, for tests: copies taken and changes made under the lock.
    QList<Window> windows() const;
    void setWindows(QList<Window> windows);
    void update(const std::function<void(QList<Window>&)>& change);
    void setRunning(bool running);
    double delaySeconds() const;
    void setDelaySeconds(double seconds);
    bool isFrontmost() const;
    void setFrontmost(bool frontmost);
    // Tabs of Chromium and WebKit windows, at 1-based positions that exist.
    void closeTab(int windowIndex, int tabIndex);
    void navigateTab(int windowIndex, int tabIndex, const QString& url);
    void moveTab(int windowIndex, int fromIndex, int toIndex);
    void setReadError(int windowIndex, bool readError);
    // Called (outside the lock) after a script activated this browser.
    void setActivationObserver(std::function<void(const QString& name)> observer);

protected:
    std::optional<QList<ObjectNode>> elements(const ObjectNode& container,
                                              const QString& cls) override;
    std::optional<ScriptValue> property(const ObjectNode& node, const QString& name) override;
    SetResult setProperty(const ObjectNode& node, const QString& name,
                          const ScriptValue& value) override;
    QList<SpecifierStep> canonicalSteps(const ObjectNode& node) const override;
    ScriptReply command(const QString& name, const QList<ObjectNode>& targets,
                        const QString& targetText) override;
    bool isRunningLocked() const override { return running_; }
    double requestDelayLocked() const override { return delaySeconds_; }

private:
    enum NodeKind { applicationNode = 0, windowNode, spaceNode, tabNode };

    // AccessibilityWindows
    int windowCount() const override;
    bool isMinimized(int index) const override;
    void setMinimized(int index, bool minimized) override;
    void raise(int index) override;

    const Tab& tabAt(const ObjectNode& node) const;
    std::optional<ScriptValue> windowProperty(int w, const QString& name) const;
    std::optional<ScriptValue> tabProperty(const ObjectNode& node, const QString& name) const;
    SetResult setWindowProperty(int w, const QString& name, const ScriptValue& value);
    void moveWindowToFront(int w);
    void closeTargets(QList<ObjectNode> targets);
    ScriptValue referenceTo(const ObjectNode& node) const;

    const QString name_;
    const Dictionary kind_;
    QList<Window> windows_;
    bool running_ = true;
    bool frontmost_ = false;
    double delaySeconds_ = 0;
    bool activatedInRequest_ = false;
    std::function<void(const QString&)> activationObserver_;
};
