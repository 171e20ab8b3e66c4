#pragma once

#include "Orvane/platform/apps/ScriptValue.h"

#include <optional>

// The language's coercions and comparisons, shared by the interpreter and by applications that
// evaluate `whose` filters. They throw ScriptFailure (-1700) when a coercion fails.

enum class ScriptClass { text, integer, real, number, boolean, list };

// "text", "string", "unicode text", "integer", "real", "number", "boolean", "list" (lower case).
std::optional<ScriptClass> scriptClassNamed(const QString& lowerName);
QString scriptClassName(ScriptClass cls);

ScriptValue coerceValue(const ScriptValue& value, ScriptClass cls);
QString coerceToText(const ScriptValue& value);
// A numeric text ("12", " 1.5 ") as integer or real; none when it is not numeric.
std::optional<ScriptValue> numberFromText(const QString& text);
// The value a `listItem` reference stands for (-1728 when the index is out of range).
ScriptValue dereferenceListItem(const ScriptValue& value);

enum class ComparisonOp {
    equal,
    notEqual,
    less,
    lessOrEqual,
    greater,
    greaterOrEqual,
    startsWith,
    endsWith,
    contains,
    notContains,
    isIn,
    notIn,
};

// `=` never coerces: different classes are unequal except integer vs real.
bool scriptEquals(const ScriptValue& a, const ScriptValue& b, bool considerCase);
// Any comparison; ordering coerces the right operand to the left's class.
bool scriptCompare(ComparisonOp op, const ScriptValue& a, const ScriptValue& b, bool considerCase);
QString comparisonOpSourceForm(ComparisonOp op);

// Text equality and ordering: by default ignoring case (simple case folding on NFC text).
bool textEquals(const QString& a, const QString& b, bool considerCase);
int textOrder(const QString& a, const QString& b, bool considerCase);
