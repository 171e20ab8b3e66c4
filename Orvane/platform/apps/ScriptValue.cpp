/*
 * Builds script values and writes them back as script source. The static functions set the type
 * tag and the one or two fields which that type uses, and readers choose the field by the tag.
 * Lists and references are held through shared pointers. sourceForm calls itself for nested lists
 * and leaves reals to realToText and texts to scriptStringLiteral; error messages quote values in
 * this form.
 */
#include "Orvane/platform/apps/ScriptValue.h"

#include "Orvane/platform/apps/ObjectSpecifier.h"

#include <cmath>
#include <cstdio>

ScriptValue ScriptValue::missingValue() {
    ScriptValue value;
    value.type_ = Type::missingValue;
    return value;
}

ScriptValue ScriptValue::boolean(bool b) {
    ScriptValue value;
    value.type_ = Type::boolean;
    // Booleans share integer_ with integers and with the index of a `listItem`, so the field has a
    // meaning only together with type_.
    value.integer_ = b ? 1 : 0;
    return value;
}

ScriptValue ScriptValue::integer(qint64 i) {
    ScriptValue value;
    value.type_ = Type::integer;
    value.integer_ = i;
    return value;
}

ScriptValue ScriptValue::real(double r) {
    ScriptValue value;
    value.type_ = Type::real;
    value.real_ = r;
    return value;
}

ScriptValue ScriptValue::text(QString s) {
    ScriptValue value;
    value.type_ = Type::text;
    value.text_ = std::move(s);
    return value;
}

ScriptValue ScriptValue::list(List items) {
    ScriptValue value;
    value.type_ = Type::list;
    value.list_ = std::make_shared<List>(std::move(items));
    return value;
}

ScriptValue ScriptValue::reference(ObjectReference reference) {
    ScriptValue value;
    value.type_ = Type::reference;
    value.reference_ = std::make_shared<const ObjectReference>(std::move(reference));
    return value;
}

// Keeps the pointer to the list itself, so the item is looked up in the list as it is when
// dereferenced. The index starts at 1, may be negative to count from the end, and is not
// range-checked here.
ScriptValue ScriptValue::listItem(std::shared_ptr<List> list, qint64 index) {
    ScriptValue value;
    value.type_ = Type::listItem;
    value.list_ = std::move(list);
    value.integer_ = index;
    return value;
}

QString ScriptValue::className() const {
    switch (type_) {
    case Type::nothing:
        return QStringLiteral("nothing");
    case Type::missingValue:
        return QStringLiteral("missing value");
    case Type::boolean:
        return QStringLiteral("boolean");
    case Type::integer:
        return QStringLiteral("integer");
    case Type::real:
        return QStringLiteral("real");
    case Type::text:
        return QStringLiteral("text");
    case Type::list:
        return QStringLiteral("list");
    // An item reference and an object reference report the same class name, although their types
    // differ.
    case Type::reference:
    case Type::listItem:
        return QStringLiteral("reference");
    }
    return {};
}

QString ScriptValue::sourceForm() const {
    switch (type_) {
    case Type::nothing:
        return QString();
    case Type::missingValue:
        return QStringLiteral("missing value");
    case Type::boolean:
        return boolValue() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::integer:
        return QString::number(integer_);
    case Type::real:
        return realToText(real_);
    case Type::text:
        return scriptStringLiteral(text_);
    // Items are written in source form too, so texts inside a list keep their quotes: {1, "a"}.
    case Type::list: {
        QStringList parts;
        parts.reserve(list_->size());
        for (const ScriptValue& item : *list_)
            parts << item.sourceForm();
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Type::reference:
        return reference_->sourceForm(false);
    case Type::listItem:
        // The list is wrapped in a temporary value to reuse the list branch above, giving for
        // example `item 2 of {1, 2}`.
        return QStringLiteral("item %1 of %2")
            .arg(integer_)
            .arg(ScriptValue::list(*list_).sourceForm());
    }
    return {};
}

QString realToText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("1.0E+308") : QStringLiteral("-1.0E+308");
    const double magnitude = std::fabs(value);
    // Exponent form starts at 10000 and at 0.0001, both included. Zero is excluded from the small
    // side and prints as "0.0".
    if (magnitude >= 1e4 || (magnitude > 0 && magnitude <= 1e-4)) {
        // d.dE±n: the mantissa keeps at most 12 significant digits and at least one decimal
        char buffer[64];
        // Eleven decimals plus the leading digit make the 12 significant digits. 12345.678 prints
        // as "1.23456780000e+04" and ends as "1.2345678E+4".
        std::snprintf(buffer, sizeof buffer, "%.11e", value);
        QString text = QString::fromLatin1(buffer);
        const qsizetype e = text.indexOf(QLatin1Char('e'));
        QString mantissa = text.left(e);
        const int exponent = text.mid(e + 1).toInt();
        // Stops at ".0" so that one decimal remains: 10000 gives "1.0E+4".
        while (mantissa.endsWith(QLatin1Char('0')) && !mantissa.endsWith(QLatin1String(".0")))
            mantissa.chop(1);
        return mantissa + QStringLiteral("E") +
               (exponent < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
               QString::number(std::abs(exponent));
    }
    // Rounding to 12 digits hides binary noise, so 0.1 + 0.2 prints as "0.3".
    QString text = QString::number(value, 'g', 12);
    // A whole value such as 3 comes out without a point; ".0" keeps it distinct from an integer.
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString scriptStringLiteral(const QString& text) {
    QString escaped = text;
    // Backslashes must be doubled before quotes are escaped; in the other order, the backslashes
    // added for the quotes would be doubled too.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
