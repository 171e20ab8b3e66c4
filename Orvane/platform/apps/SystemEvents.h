#pragma once

#include "Orvane/platform/apps/ObjectTreeApplication.h"

class ApplicationRegistry;

// System Events as scripts see it, over the applications of one registry:
//   process "<name>"   exists while an application of that name is registered and running
//                      (exact name); property name
//   window n of process "<name>"   that application's windows, front to back
//   attribute "AXMinimized" | "AXMain" | "AXFocused" of a window, with a `value` property:
//                      AXMinimized reads and sets the window's minimised state; AXMain and
//                      AXFocused read true for the front window, and setting them to true
//                      brings the window to the front
//   action "AXRaise" of a window: `perform action "AXRaise" of window n` brings it to the front
class SystemEvents final : public ObjectTreeApplication {
public:
    // The registry owns System Events and outlives it.
    explicit SystemEvents(const ApplicationRegistry* registry);

    QString name() const override { return QStringLiteral("System Events"); }
    const ScriptingDictionary& dictionary() const override;
    bool isRunning() const override { return true; }

protected:
    std::optional<QList<ObjectNode>> elements(const ObjectNode& container,
                                              const QString& cls) override;
    std::optional<ScriptValue> property(const ObjectNode& node, const QString& name) override;
    SetResult setProperty(const ObjectNode& node, const QString& name,
                          const ScriptValue& value) override;
    QList<SpecifierStep> canonicalSteps(const ObjectNode& node) const override;
    ScriptReply command(const QString& name, const QList<ObjectNode>& targets,
                        const QString& targetText) override;
    bool isRunningLocked() const override { return true; }

private:
    AccessibilityWindows* windowsOf(const QString& processName) const;

    const ApplicationRegistry* registry_;
};
