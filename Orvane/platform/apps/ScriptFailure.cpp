/*
 * Builds script errors by pairing a fixed error number with a message filled in from the
 * reference, value or name involved.
 */
#include "Orvane/platform/apps/ScriptFailure.h"

#include "Orvane/platform/apps/ScriptValue.h"

// The braces fill the struct in declaration order, number first and then message.
ScriptFailure ScriptFailure::cantGet(const QString& reference) {
    return {-1728, QStringLiteral("Can’t get %1.").arg(reference)};
}

ScriptFailure ScriptFailure::invalidIndex(const QString& reference) {
    return {-1719, QStringLiteral("Can’t get %1. Invalid index.").arg(reference)};
}

ScriptFailure ScriptFailure::cantMake(const ScriptValue& value, const QString& className) {
    // Both texts go to one arg call, so a "%2" inside the value's own text is not mistaken for a
    // placeholder.
    return {-1700,
            QStringLiteral("Can’t make %1 into type %2.").arg(value.sourceForm(), className)};
}

ScriptFailure ScriptFailure::cantSet(const QString& reference, const ScriptValue& value) {
    return {-10006, QStringLiteral("Can’t set %1 to %2.").arg(reference, value.sourceForm())};
}

ScriptFailure ScriptFailure::doesNotUnderstand(const QString& reference, const QString& command) {
    return {-1708,
            QStringLiteral("%1 doesn’t understand the “%2” message.").arg(reference, command)};
}

ScriptFailure ScriptFailure::notRunning() {
    return {-600, QStringLiteral("Application isn’t running.")};
}
