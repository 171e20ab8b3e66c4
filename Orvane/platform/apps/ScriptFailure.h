#pragma once

#include <QString>

class ScriptValue;

// A script error: AppleScript's error number and message. The interpreter raises it as an
// exception inside one run; applications hand it back as part of a ScriptReply.
struct ScriptFailure {
    int number = -2700;
    QString message;

    // -1728 "Can’t get <ref>." (element missing, id or name not found, list index out of range)
    static ScriptFailure cantGet(const QString& reference);
    // -1719 "Can’t get <ref>. Invalid index." (an application's index out of range)
    static ScriptFailure invalidIndex(const QString& reference);
    // -1700 "Can’t make <value> into type <class>."
    static ScriptFailure cantMake(const ScriptValue& value, const QString& className);
    // -10006 "Can’t set <ref> to <value>."
    static ScriptFailure cantSet(const QString& reference, const ScriptValue& value);
    // -1708 "<ref> doesn’t understand the “<command>” message."
    static ScriptFailure doesNotUnderstand(const QString& reference, const QString& command);
    // -600 "Application isn’t running."
    static ScriptFailure notRunning();
};
