/*
 * Converts script values between classes and compares them. scriptCompare is the entry for all
 * operators: equality goes to scriptEquals, ordering to order and the containment operators to
 * containment. Equality does not coerce, while ordering and containment let the left or containing
 * value decide how the other is converted. Text passes through comparable, so that equality,
 * ordering and containment agree on case and on composed characters. Failed conversions leave as
 * ScriptFailure exceptions.
 */
#include "Orvane/platform/apps/ScriptComparison.h"

#include "Orvane/platform/apps/ObjectSpecifier.h"
#include "Orvane/platform/apps/ScriptFailure.h"

#include <cmath>

namespace {
// ASCII text is unchanged by NFC, so callers use this test to skip the normalization.
bool isAscii(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Gives the form in which texts are compared. NFC makes "e" followed by a combining acute accent
// equal to the single character "é"; case folding is added when case is ignored.
QString comparable(const QString& text, bool considerCase) {
    QString normal = isAscii(text) ? text : text.normalized(QString::NormalizationForm_C);
    return considerCase ? normal : normal.toCaseFolded();
}

// Code point order (UTF-16 unit order differs for characters above the surrogates).
int codePointOrder(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        // Surrogates lie below U+E000 to U+FFFF as units but stand for higher code points. U+1F600
        // starts with unit D83D, which is less than FF5E; adding 0x10000 gives 1D83D and places it
        // after U+FF5E. Two surrogates keep their order relative to each other.
        auto weight = [](QChar c) {
            const char16_t u = c.unicode();
            return c.isSurrogate() ? u + 0x10000u : u;
        };
        return weight(a[i]) < weight(b[i]) ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter one comes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Both texts are brought to the same form before the search, so an accent typed as a combining
// mark is found in composed text.
bool textContains(const QString& hay, const QString& needle, ComparisonOp op, bool considerCase) {
    const QString h = comparable(hay, considerCase);
    const QString n = comparable(needle, considerCase);
    switch (op) {
    case ComparisonOp::startsWith:
        return h.startsWith(n);
    case ComparisonOp::endsWith:
        return h.endsWith(n);
    default:
        return h.contains(n);
    }
}

// Looks for the needle as a run of neighbouring items in the same order: {1, 2, 3, 4} contains {2,
// 3} but not {2, 4}.
bool listContains(const ScriptValue::List& hay, const ScriptValue::List& needle, ComparisonOp op,
                  bool considerCase) {
    // Needs start + needle.size() to stay within hay, because it does not check the index itself.
    auto matchesAt = [&](qsizetype start) {
        for (qsizetype i = 0; i < needle.size(); ++i) {
            if (!scriptEquals(hay[start + i], needle[i], considerCase))
                return false;
        }
        return true;
    };
    // Must come before the switch: with a longer needle, the prefix test would read past the end
    // and the suffix test would start at a negative index.
    if (needle.size() > hay.size())
        return false;
    switch (op) {
    case ComparisonOp::startsWith:
        return matchesAt(0);
    case ComparisonOp::endsWith:
        return matchesAt(hay.size() - needle.size());
    default:
        // With 4 items and a needle of 2, start runs from 0 to 2. An empty needle matches at once.
        for (qsizetype start = 0; start + needle.size() <= hay.size(); ++start) {
            if (matchesAt(start))
                return true;
        }
        return false;
    }
}

// starts with / ends with / contains with `container` on the left.
bool containment(ComparisonOp op, const ScriptValue& container, const ScriptValue& part,
                 bool considerCase) {
    // A text container turns the other side into text, so "a12" contains the integer 12.
    if (container.type() == ScriptValue::Type::text)
        return textContains(container.textValue(), coerceToText(part), op, considerCase);
    if (container.type() == ScriptValue::Type::list) {
        // A single value is searched for as a one-item list. A list is searched for as a run of
        // items, so {1, {2}} does not contain {2} but does contain {{2}}.
        const ScriptValue needle =
            part.type() == ScriptValue::Type::list ? part : ScriptValue::list({part});
        return listContains(container.items(), needle.items(), op, considerCase);
    }
    throw ScriptFailure::cantMake(container, QStringLiteral("list"));
}

// Returns -1, 0 or 1, with the left operand's class choosing the comparison. Integer 5 against the
// text "10" compares as numbers and gives -1, while the text "5" against integer 10 compares as
// text and gives 1, since "5" sorts after "1".
int order(const ScriptValue& a, const ScriptValue& b, bool considerCase) {
    switch (a.type()) {
    case ScriptValue::Type::integer:
    case ScriptValue::Type::real: {
        const ScriptValue right = coerceValue(b, ScriptClass::number);
        const double x = a.numberValue();
        const double y = right.numberValue();
        // Two integers are compared as qint64, because a double cannot hold every integer above
        // 2^53 and could make different values look equal.
        if (a.type() == ScriptValue::Type::integer && right.type() == ScriptValue::Type::integer)
            return a.integerValue() < right.integerValue()
                       ? -1
                       : (a.integerValue() > right.integerValue() ? 1 : 0);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ScriptValue::Type::text:
        return textOrder(a.textValue(), coerceToText(b), considerCase);
    default:
        // The other classes have no order, even between two values of the same class.
        throw ScriptFailure{
            -1700, QStringLiteral("Can’t compare %1 with %2.").arg(a.sourceForm(), b.sourceForm())};
    }
}
} // namespace

// The match is exact, so callers must pass lower case. Three names lead to text, and
// scriptClassName gives back only "text" for them.
std::optional<ScriptClass> scriptClassNamed(const QString& name) {
    if (name == u"text" || name == u"string" || name == u"unicode text")
        return ScriptClass::text;
    if (name == u"integer")
        return ScriptClass::integer;
    if (name == u"real")
        return ScriptClass::real;
    if (name == u"number")
        return ScriptClass::number;
    if (name == u"boolean")
        return ScriptClass::boolean;
    if (name == u"list")
        return ScriptClass::list;
    return std::nullopt;
}

QString scriptClassName(ScriptClass cls) {
    switch (cls) {
    case ScriptClass::text:
        return QStringLiteral("text");
    case ScriptClass::integer:
        return QStringLiteral("integer");
    case ScriptClass::real:
        return QStringLiteral("real");
    case ScriptClass::number:
        return QStringLiteral("number");
    case ScriptClass::boolean:
        return QStringLiteral("boolean");
    case ScriptClass::list:
        return QStringLiteral("list");
    }
    return {};
}

// Loops because the item found may itself be a `listItem`, so the result never is one.
ScriptValue dereferenceListItem(const ScriptValue& value) {
    ScriptValue current = value;
    while (current.type() == ScriptValue::Type::listItem) {
        const auto& items = *current.listData();
        const qint64 k = current.integerValue();
        // Indexes start at 1, and negative ones count from the end. In a list of 3, 1 gives 0 and
        // -1 gives 2; 0 gives -1 and 4 gives 3, which both fail the range test.
        const qint64 index = k < 0 ? items.size() + k : k - 1;
        if (index < 0 || index >= items.size())
            throw ScriptFailure::cantGet(current.sourceForm());
        current = items[index];
    }
    return current;
}

std::optional<ScriptValue> numberFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 integer = trimmed.toLongLong(&ok);
    if (ok) {
        // Whole numbers beyond the script integer limit become reals. Those too long for qint64
        // fail toLongLong and reach the real conversion below, so "99999999999999999999" also
        // becomes a real.
        if (integer >= -kScriptIntegerLimit && integer <= kScriptIntegerLimit)
            return ScriptValue::integer(integer);
        return ScriptValue::real(double(integer));
    }
    for (QChar c : trimmed) {
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E'))
            return std::nullopt;
    }
    const double real = trimmed.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return ScriptValue::real(real);
}

// Lists are joined recursively, so {1, "a", true} becomes "1atrue". A reference has no text form
// here, and one inside a list makes the whole coercion fail with -1700.
QString coerceToText(const ScriptValue& value) {
    switch (value.type()) {
    case ScriptValue::Type::text:
        return value.textValue();
    case ScriptValue::Type::integer:
        return QString::number(value.integerValue());
    case ScriptValue::Type::real:
        return realToText(value.realValue());
    case ScriptValue::Type::boolean:
        return value.boolValue() ? QStringLiteral("true") : QStringLiteral("false");
    case ScriptValue::Type::missingValue:
        return QStringLiteral("missing value");
    case ScriptValue::Type::list: {
        // joined with the text item delimiters, which stay ""
        QString text;
        for (const ScriptValue& item : value.items())
            text += coerceToText(item);
        return text;
    }
    case ScriptValue::Type::listItem:
        return coerceToText(dereferenceListItem(value));
    case ScriptValue::Type::nothing:
    case ScriptValue::Type::reference:
        break;
    }
    throw ScriptFailure::cantMake(value, QStringLiteral("text"));
}

ScriptValue coerceValue(const ScriptValue& input, ScriptClass cls) {
    // From here on the value is not a `listItem`, so the cases below need not handle that type.
    const ScriptValue value = dereferenceListItem(input);
    const auto fail = [&] { return ScriptFailure::cantMake(value, scriptClassName(cls)); };
    // a one-item list coerces as its item (except to list)
    if (value.type() == ScriptValue::Type::list && cls != ScriptClass::list &&
        cls != ScriptClass::text) {
        // The recursion unwraps nested lists: {{5}} becomes the integer 5, while {} and {1, 2}
        // fail. Text is left out of this rule because coerceToText joins lists of any length.
        if (value.items().size() != 1)
            throw fail();
        return coerceValue(value.items().front(), cls);
    }
    switch (cls) {
    case ScriptClass::text:
        return ScriptValue::text(coerceToText(value));
    case ScriptClass::list:
        return value.type() == ScriptValue::Type::list ? value : ScriptValue::list({value});
    case ScriptClass::boolean:
        // Numbers do not coerce to boolean. Text must be "true" or "false" in any case, without
        // surrounding spaces.
        if (value.type() == ScriptValue::Type::boolean)
            return value;
        if (value.type() == ScriptValue::Type::text) {
            if (textEquals(value.textValue(), QStringLiteral("true"), false))
                return ScriptValue::boolean(true);
            if (textEquals(value.textValue(), QStringLiteral("false"), false))
                return ScriptValue::boolean(false);
        }
        throw fail();
    case ScriptClass::integer:
    case ScriptClass::real:
    case ScriptClass::number: {
        ScriptValue number = value;
        if (value.type() == ScriptValue::Type::text) {
            const auto parsed = numberFromText(value.textValue());
            if (!parsed)
                throw fail();
            number = *parsed;
        } else if (!value.isNumber()) {
            throw fail();
        }
        // The class `number` keeps whichever type the value has, so the text "12" stays an integer
        // and "1.5" a real.
        if (cls == ScriptClass::number)
            return number;
        if (cls == ScriptClass::real)
            return ScriptValue::real(number.numberValue());
        // Returned unchanged, since a trip through double could alter a large integer.
        if (number.type() == ScriptValue::Type::integer)
            return number;
        // real to integer rounds (to even on a tie, as the language does)
        const double rounded = std::nearbyint(number.realValue());
        // Converting a double outside the range of qint64 is undefined, so the bound, just under
        // 2^63, must be tested before the cast. NaN needs the isfinite test because it compares
        // false with any bound.
        if (!std::isfinite(rounded) || std::fabs(rounded) > 9.2e18)
            throw fail();
        return ScriptValue::integer(qint64(rounded));
    }
    }
    throw fail();
}

// The ASCII branches are shortcuts that give the same answer without building new strings. They
// need both texts to be ASCII: the Kelvin sign U+212A becomes "K" under NFC, so a mixed pair can
// still be equal.
bool textEquals(const QString& a, const QString& b, bool considerCase) {
    if (considerCase && isAscii(a) && isAscii(b))
        return a == b;
    if (!considerCase && isAscii(a) && isAscii(b))
        return a.compare(b, Qt::CaseInsensitive) == 0;
    return comparable(a, considerCase) == comparable(b, considerCase);
}

// Uses the same comparable form as textEquals, so texts that are equal there give 0 here.
int textOrder(const QString& a, const QString& b, bool considerCase) {
    return codePointOrder(comparable(a, considerCase), comparable(b, considerCase));
}

bool scriptEquals(const ScriptValue& a, const ScriptValue& b, bool considerCase) {
    using T = ScriptValue::Type;
    // Integer 2 equals real 2.0. Two integers are compared exactly, and only a pair with a real
    // goes through double.
    if (a.isNumber() && b.isNumber()) {
        if (a.type() == T::integer && b.type() == T::integer)
            return a.integerValue() == b.integerValue();
        return a.numberValue() == b.numberValue();
    }
    // Without coercion the text "1" is not equal to the integer 1, and this is false, not an
    // error.
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case T::nothing:
    case T::missingValue:
        return true;
    case T::boolean:
        return a.boolValue() == b.boolValue();
    case T::text:
        return textEquals(a.textValue(), b.textValue(), considerCase);
    // Lists are equal when they have the same length and equal items in the same order; the case
    // setting carries into nested lists.
    case T::list: {
        if (a.items().size() != b.items().size())
            return false;
        for (qsizetype i = 0; i < a.items().size(); ++i) {
            if (!scriptEquals(a.items()[i], b.items()[i], considerCase))
                return false;
        }
        return true;
    }
    case T::reference:
        return a.objectReference() == b.objectReference();
    // Compares which list and which index are meant, not the items found there. Items -1 and 3 of
    // the same three-item list are therefore unequal.
    case T::listItem:
        return a.listData() == b.listData() && a.integerValue() == b.integerValue();
    default:
        return false;
    }
}

// Equality accepts any two classes, while ordering and containment can throw -1700 when an operand
// cannot be converted.
bool scriptCompare(ComparisonOp op, const ScriptValue& a, const ScriptValue& b, bool considerCase) {
    switch (op) {
    case ComparisonOp::equal:
        return scriptEquals(a, b, considerCase);
    case ComparisonOp::notEqual:
        return !scriptEquals(a, b, considerCase);
    case ComparisonOp::less:
        return order(a, b, considerCase) < 0;
    case ComparisonOp::lessOrEqual:
        return order(a, b, considerCase) <= 0;
    case ComparisonOp::greater:
        return order(a, b, considerCase) > 0;
    case ComparisonOp::greaterOrEqual:
        return order(a, b, considerCase) >= 0;
    case ComparisonOp::startsWith:
    case ComparisonOp::endsWith:
    case ComparisonOp::contains:
        return containment(op, a, b, considerCase);
    // The negated forms negate only a result. A failed coercion still throws and does not count as
    // "does not contain".
    case ComparisonOp::notContains:
        return !containment(ComparisonOp::contains, a, b, considerCase);
    // The operands change places, because containment expects the container first: `2 is in {1,
    // 2}` is evaluated as `{1, 2} contains 2`.
    case ComparisonOp::isIn:
        return containment(ComparisonOp::contains, b, a, considerCase);
    case ComparisonOp::notIn:
        return !containment(ComparisonOp::contains, b, a, considerCase);
    }
    return false;
}

// Gives one spelling per operator as it appears in script source, including the signs ≠, ≤ and ≥.
QString comparisonOpSourceForm(ComparisonOp op) {
    switch (op) {
    case ComparisonOp::equal:
        return QStringLiteral("=");
    case ComparisonOp::notEqual:
        return QStringLiteral("≠");
    case ComparisonOp::less:
        return QStringLiteral("<");
    case ComparisonOp::lessOrEqual:
        return QStringLiteral("≤");
    case ComparisonOp::greater:
        return QStringLiteral(">");
    case ComparisonOp::greaterOrEqual:
        return QStringLiteral("≥");
    case ComparisonOp::startsWith:
        return QStringLiteral("starts with");
    case ComparisonOp::endsWith:
        return QStringLiteral("ends with");
    case ComparisonOp::contains:
        return QStringLiteral("contains");
    case ComparisonOp::notContains:
        return QStringLiteral("does not contain");
    case ComparisonOp::isIn:
        return QStringLiteral("is in");
    case ComparisonOp::notIn:
        return QStringLiteral("is not in");
    }
    return {};
}
