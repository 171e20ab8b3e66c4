#pragma once

#include "Orvane/platform/apps/ScriptableApplication.h"

#include <mutex>

// An object inside one request: kind 0 is the application; the subclass numbers the rest and
// uses a, b, c and key as it likes (window, space and tab positions; a process name).
struct ObjectNode {
    ObjectNode(int kind = 0, int a = -1, int b = -1, int c = -1, QString key = {})
        : kind(kind)
        , a(a)
        , b(b)
        , c(c)
        , key(std::move(key)) {}

    int kind = 0;
    int a = -1;
    int b = -1;
    int c = -1;
    QString key;
};

// The request handling shared by the in-memory applications: it resolves specifiers step by
// step over the subclass's object tree (elements, properties, filters, index/id/name/every),
// builds the error messages from the steps as written, waits the subclass's per-request delay,
// answers -600 while not running, and holds one lock per request so that tests may read and
// change the state from another thread between requests.
class ObjectTreeApplication : public ScriptableApplication {
public:
    ScriptReply get(const ObjectReference& reference) override;
    ScriptReply set(const ObjectReference& reference, const ScriptValue& value) override;
    ScriptReply count(const ObjectReference& reference) override;
    ScriptReply exists(const ObjectReference& reference) override;
    ScriptReply perform(const QString& command,
                        const std::optional<ObjectReference>& direct) override;

protected:
    enum class SetResult { done, cantSet, unknownProperty };

    // The hooks below are called with the lock held.
    // The elements of class `cls` of `container`, in order; none when they cannot be read.
    virtual std::optional<QList<ObjectNode>> elements(const ObjectNode& container,
                                                      const QString& cls) = 0;
    // A property's value (a reference value for an object-valued property); none when the
    // property does not exist or cannot be read.
    virtual std::optional<ScriptValue> property(const ObjectNode& node, const QString& name) = 0;
    virtual SetResult setProperty(const ObjectNode& node, const QString& name,
                                  const ScriptValue& value) = 0;
    // How the application writes a reference to the node (id form where there are ids).
    virtual QList<SpecifierStep> canonicalSteps(const ObjectNode& node) const = 0;
    // Runs a command on its targets (the application node when there is no direct parameter);
    // `targetText` is the direct parameter as written, for error messages.
    virtual ScriptReply command(const QString& name, const QList<ObjectNode>& targets,
                                const QString& targetText) = 0;
    virtual bool isRunningLocked() const = 0;
    // Seconds to wait before each request (outside the lock).
    virtual double requestDelayLocked() const { return 0; }

    std::mutex& stateMutex() const { return mutex_; }

    // The node a reference value of this application stands for (throws ScriptFailure).
    ObjectNode nodeOf(const ScriptValue& reference);

private:
    struct Item {
        bool isNode = true;
        ObjectNode node;
        ScriptValue value;
    };
    struct Resolution {
        QList<Item> items;
        bool plural = false;
    };

    Resolution resolve(const ObjectReference& reference, qsizetype stepCount);
    QList<ObjectNode> selectElements(const ObjectReference& reference, qsizetype stepIndex,
                                     const ObjectNode& container, bool* plural);
    ScriptValue readPath(const ObjectNode& node, const QStringList& path);
    ScriptValue valueOf(const Item& item) const;
    // Waits, locks and checks that the application runs, then calls `body`.
    template <typename Body> ScriptReply request(Body body);

    mutable std::mutex mutex_;
};
