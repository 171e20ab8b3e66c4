#include "Orvane/platform/apps/SystemEvents.h"

#include "Orvane/platform/apps/ApplicationRegistry.h"

namespace {
enum NodeKind { applicationNode = 0, processNode, windowNode, attributeNode, actionNode };

const QStringList& attributeNames() {
    static const QStringList names{QStringLiteral("AXMinimized"), QStringLiteral("AXMain"),
                                   QStringLiteral("AXFocused")};
    return names;
}

const QStringList& actionNames() {
    static const QStringList names{QStringLiteral("AXRaise")};
    return names;
}
} // namespace

SystemEvents::SystemEvents(const ApplicationRegistry* registry)
    : registry_(registry) {}

const ScriptingDictionary& SystemEvents::dictionary() const {
    return ScriptingDictionary::systemEvents();
}

AccessibilityWindows* SystemEvents::windowsOf(const QString& processName) const {
    const auto app = registry_->application(processName);
    return app ? app->accessibilityWindows() : nullptr;
}

std::optional<QList<ObjectNode>> SystemEvents::elements(const ObjectNode& container,
                                                        const QString& cls) {
    QList<ObjectNode> nodes;
    switch (container.kind) {
    case applicationNode:
        if (cls != u"process")
            return std::nullopt;
        for (const QString& name : registry_->names()) {
            if (name != this->name() && registry_->isRunning(name))
                nodes << ObjectNode{processNode, -1, -1, -1, name};
        }
        return nodes;
    case processNode: {
        if (cls != u"window")
            return std::nullopt;
        AccessibilityWindows* windows = windowsOf(container.key);
        const int count = windows ? windows->windowCount() : 0;
        for (int w = 0; w < count; ++w)
            nodes << ObjectNode{windowNode, w, -1, -1, container.key};
        return nodes;
    }
    case windowNode: {
        const QStringList* names = cls == u"attribute" ? &attributeNames()
                                   : cls == u"action"  ? &actionNames()
                                                       : nullptr;
        if (!names)
            return std::nullopt;
        for (int i = 0; i < names->size(); ++i) {
            nodes << ObjectNode{cls == u"attribute" ? attributeNode : actionNode, container.a, i,
                                -1, container.key};
        }
        return nodes;
    }
    default:
        return std::nullopt;
    }
}

std::optional<ScriptValue> SystemEvents::property(const ObjectNode& node, const QString& name) {
    switch (node.kind) {
    case applicationNode:
        if (name == u"name")
            return ScriptValue::text(this->name());
        return std::nullopt;
    case processNode:
        if (name == u"name")
            return ScriptValue::text(node.key);
        return std::nullopt;
    case windowNode:
        if (name == u"index")
            return ScriptValue::integer(node.a + 1);
        return std::nullopt;
    case attributeNode: {
        if (name == u"name")
            return ScriptValue::text(attributeNames()[node.b]);
        if (name != u"value")
            return std::nullopt;
        AccessibilityWindows* windows = windowsOf(node.key);
        if (!windows || node.a >= windows->windowCount())
            return std::nullopt;
        if (node.b == 0)
            return ScriptValue::boolean(windows->isMinimized(node.a + 1));
        return ScriptValue::boolean(node.a == 0);
    }
    case actionNode:
        if (name == u"name")
            return ScriptValue::text(actionNames()[node.b]);
        return std::nullopt;
    }
    return std::nullopt;
}

ObjectTreeApplication::SetResult
SystemEvents::setProperty(const ObjectNode& node, const QString& name, const ScriptValue& value) {
    if (!property(node, name))
        return SetResult::unknownProperty;
    if (node.kind != attributeNode || name != u"value" ||
        value.type() != ScriptValue::Type::boolean) {
        return SetResult::cantSet;
    }
    AccessibilityWindows* windows = windowsOf(node.key);
    if (node.b == 0)
        windows->setMinimized(node.a + 1, value.boolValue());
    else if (value.boolValue())
        windows->raise(node.a + 1); // the main or focused window is the front one
    return SetResult::done;
}

QList<SpecifierStep> SystemEvents::canonicalSteps(const ObjectNode& node) const {
    QList<SpecifierStep> steps;
    if (node.kind == applicationNode)
        return steps;
    steps << SpecifierStep::byName(QStringLiteral("process"), node.key);
    if (node.kind == processNode)
        return steps;
    steps << SpecifierStep::index(QStringLiteral("window"), node.a + 1);
    if (node.kind == attributeNode)
        steps << SpecifierStep::byName(QStringLiteral("attribute"), attributeNames()[node.b]);
    if (node.kind == actionNode)
        steps << SpecifierStep::byName(QStringLiteral("action"), actionNames()[node.b]);
    return steps;
}

ScriptReply SystemEvents::command(const QString& name, const QList<ObjectNode>& targets,
                                  const QString& targetText) {
    if (name == u"activate")
        return ScriptReply::ok();
    if (name == u"perform" && targets.size() == 1 && targets.front().kind == actionNode) {
        const ObjectNode& action = targets.front();
        AccessibilityWindows* windows = windowsOf(action.key);
        if (windows && action.a < windows->windowCount())
            windows->raise(action.a + 1);
        return ScriptReply::ok();
    }
    return ScriptReply::fail(ScriptFailure::doesNotUnderstand(targetText, name));
}
