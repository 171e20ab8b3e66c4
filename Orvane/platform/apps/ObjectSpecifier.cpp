/*
 * Evaluates the test of a `whose` clause against one element, and writes tests, steps and
 * references back as script text. A test is a tree: comparisons are the leaves, the other kinds
 * recurse into `first` and `second`, and matching and printing walk it the same way. Reference
 * text is assembled from step text plus filter text. Step equality also relies on filter text, so
 * changing how a test prints can change which references are equal.
 */
#include "Orvane/platform/apps/ObjectSpecifier.h"

#include "Orvane/platform/apps/ScriptFailure.h"

namespace {
ScriptValue operandValue(const FilterTest::Operand& operand,
                         const std::function<ScriptValue(const QStringList&)>& read) {
    return operand.propertyPath.isEmpty() ? operand.value : read(operand.propertyPath);
}

QString operandSourceForm(const FilterTest::Operand& operand) {
    if (operand.propertyPath.isEmpty())
        return operand.value.sourceForm();
    // The path is stored container first, but source text names the innermost property first:
    // {"active space", "title"} becomes `title of active space`.
    QStringList reversed;
    for (auto it = operand.propertyPath.crbegin(); it != operand.propertyPath.crend(); ++it)
        reversed << *it;
    return reversed.join(QStringLiteral(" of "));
}
} // namespace

bool FilterTest::matches(const std::function<ScriptValue(const QStringList&)>& read,
                         bool considerCase) const {
    switch (kind) {
    case Kind::compare:
        return scriptCompare(op, operandValue(left, read), operandValue(right, read), considerCase);
    case Kind::allOf:
        // Short-circuits: when `first` decides the result, `second` is never read, so a read that
        // would throw there does not happen.
        return first->matches(read, considerCase) && second->matches(read, considerCase);
    case Kind::anyOf:
        return first->matches(read, considerCase) || second->matches(read, considerCase);
    case Kind::negation:
        return !first->matches(read, considerCase);
    }
    return false;
}

QString FilterTest::sourceForm() const {
    switch (kind) {
    case Kind::compare:
        return operandSourceForm(left) + QLatin1Char(' ') + comparisonOpSourceForm(op) +
               QLatin1Char(' ') + operandSourceForm(right);
    case Kind::allOf:
        // The two-argument `arg` substitutes both texts in one pass, so a `%2` inside the first
        // operand's text stays literal. The parentheses keep the grouping of nested tests.
        return QStringLiteral("(%1) and (%2)").arg(first->sourceForm(), second->sourceForm());
    case Kind::anyOf:
        return QStringLiteral("(%1) or (%2)").arg(first->sourceForm(), second->sourceForm());
    case Kind::negation:
        return QStringLiteral("not (%1)").arg(first->sourceForm());
    }
    return {};
}

SpecifierStep SpecifierStep::index(QString cls, qint64 index) {
    return {Form::index, std::move(cls), ScriptValue::integer(index), {}};
}

SpecifierStep SpecifierStep::byId(QString cls, ScriptValue id) {
    return {Form::id, std::move(cls), std::move(id), {}};
}

SpecifierStep SpecifierStep::byName(QString cls, QString name) {
    return {Form::name, std::move(cls), ScriptValue::text(std::move(name)), {}};
}

SpecifierStep SpecifierStep::every(QString cls) {
    return {Form::every, std::move(cls), {}, {}};
}

SpecifierStep SpecifierStep::property(QString name) {
    return {Form::property, std::move(name), {}, {}};
}

QString SpecifierStep::sourceForm() const {
    switch (form) {
    case Form::index:
        return term + QLatin1Char(' ') + key.sourceForm();
    case Form::id:
        return term + QStringLiteral(" id ") + key.sourceForm();
    case Form::name:
        return term + QLatin1Char(' ') + key.sourceForm();
    case Form::every:
        return QStringLiteral("every ") + term;
    case Form::property:
        return term;
    }
    return {};
}

bool SpecifierStep::operator==(const SpecifierStep& other) const {
    if (form != other.form || term != other.term || !scriptEquals(key, other.key, true))
        return false;
    // With a filter missing on either side, the steps match only if both lack one; this also
    // guards the dereferences below.
    if (!filter || !other.filter)
        return !filter && !other.filter;
    return filter->sourceForm() == other.filter->sourceForm();
}

QString ObjectReference::sourceForm(bool withApplication, qsizetype count) const {
    // A negative `count` means all steps, and one that is too large is clamped.
    const qsizetype n = count < 0 ? steps.size() : std::min(count, steps.size());
    QString text;
    QString filters;
    // Runs from the last step back to the container: steps `window id 201`, `tab 3`, `title` give
    // `title of tab 3 of window id 201`, and a `count` of 2 drops `title of`.
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (!text.isEmpty())
            text += QStringLiteral(" of ");
        text += steps[i].sourceForm();
        // Filters are gathered separately because they follow the application name. Prepending
        // puts a container's filter before those of its elements.
        if (steps[i].filter)
            filters = QStringLiteral(" whose ") + steps[i].filter->sourceForm() + filters;
    }
    if (withApplication) {
        const QString app = QStringLiteral("application ") + scriptStringLiteral(application);
        text = text.isEmpty() ? app : text + QStringLiteral(" of ") + app;
    }
    return text + filters;
}

bool ObjectReference::operator==(const ObjectReference& other) const {
    return application == other.application && steps == other.steps;
}
