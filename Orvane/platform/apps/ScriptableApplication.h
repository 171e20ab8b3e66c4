#pragma once

#include "Orvane/platform/apps/ObjectSpecifier.h"
#include "Orvane/platform/apps/ScriptFailure.h"
#include "Orvane/platform/apps/ScriptValue.h"
#include "Orvane/platform/apps/ScriptingDictionary.h"

#include <optional>

// The answer to one request: a value, or the application's error (which the interpreter
// reports as "<application> got an error: <message>").
struct ScriptReply {
    ScriptValue value;
    std::optional<ScriptFailure> failure;

    static ScriptReply ok(ScriptValue value = {}) { return {std::move(value), std::nullopt}; }
    static ScriptReply fail(ScriptFailure failure) { return {{}, std::move(failure)}; }
};

// What System Events sees of an application's windows: windows 1…count, front to back.
// Methods are called only for indexes within 1…windowCount().
class AccessibilityWindows {
public:
    virtual ~AccessibilityWindows() = default;
    virtual int windowCount() const = 0;
    virtual bool isMinimized(int index) const = 0;
    virtual void setMinimized(int index, bool minimized) = 0;
    // Brings the window to the front: it becomes window 1.
    virtual void raise(int index) = 0;
};

// An application that scripts can talk to, with the terms of its dictionary. Each method is one
// request (one Apple Event), called on the script execution thread; `reference.steps` start at
// the application. Element steps are index/id/name/every (with an optional `whose` filter),
// property steps read or write properties. Answers are values, references (id form where the
// application has ids, e.g. `tab id 7 of window id 101`) or lists of them; errors are replies,
// never exceptions. An application that is not running answers -600 to every request.
class ScriptableApplication {
public:
    virtual ~ScriptableApplication() = default;

    // The name scripts use: `tell application "<name>"`, and System Events' process name.
    virtual QString name() const = 0;
    virtual const ScriptingDictionary& dictionary() const = 0;
    virtual bool isRunning() const = 0;

    // `get`: a property's value, an element's reference, or a list for every/filter forms.
    virtual ScriptReply get(const ObjectReference& reference) = 0;
    // `set <property> to <value>`.
    virtual ScriptReply set(const ObjectReference& reference, const ScriptValue& value) = 0;
    // `count`: the number of elements an every form (last step) selects.
    virtual ScriptReply count(const ObjectReference& reference) = 0;
    // `exists`: a boolean; resolution errors answer false.
    virtual ScriptReply exists(const ObjectReference& reference) = 0;
    // A command (`close`, `activate`, `select`, `focus`, `perform`), with its direct parameter
    // if it has one; without it the command is for the application itself.
    virtual ScriptReply perform(const QString& command,
                                const std::optional<ObjectReference>& direct) = 0;

    // The windows System Events can act on, or none.
    virtual AccessibilityWindows* accessibilityWindows() { return nullptr; }
};
