#pragma once

#include "Orvane/platform/apps/ScriptComparison.h"
#include "Orvane/platform/apps/ScriptValue.h"

#include <QStringList>

#include <functional>
#include <memory>

// The test of a `whose` clause as an application receives it: comparisons between properties
// of the element being tested (`id`, `title of active space`) and values the script computed
// before the request was sent.
struct FilterTest {
    enum class Kind { compare, allOf, anyOf, negation };
    struct Operand {
        QStringList propertyPath; // outermost property last: {"active space", "title"}
        ScriptValue value;        // used when propertyPath is empty
    };

    Kind kind = Kind::compare;
    ComparisonOp op = ComparisonOp::equal;
    Operand left;
    Operand right;
    std::shared_ptr<const FilterTest> first;  // allOf, anyOf, negation
    std::shared_ptr<const FilterTest> second; // allOf, anyOf

    // Whether an element passes. `read` answers one property path of the element (it throws
    // ScriptFailure when the element cannot be read). Text is compared as `considerCase` says.
    bool matches(const std::function<ScriptValue(const QStringList&)>& read,
                 bool considerCase = true) const;
    QString sourceForm() const;
};

// One step of an object specifier, from the container down: `window 2`, `tab id 7`,
// `every tab`, `process "Arc"`, `title`.
struct SpecifierStep {
    enum class Form { index, id, name, every, property };

    Form form = Form::property;
    QString term;    // the class (singular) for elements, the property name for properties
    ScriptValue key; // index (1-based, negative from the end), id or name
    // index and every: only the elements that pass this test count (`first window whose …`)
    std::shared_ptr<const FilterTest> filter;

    static SpecifierStep index(QString cls, qint64 index);
    static SpecifierStep byId(QString cls, ScriptValue id);
    static SpecifierStep byName(QString cls, QString name);
    static SpecifierStep every(QString cls);
    static SpecifierStep property(QString name);

    bool isElement() const { return form != Form::property; }
    // "window id 101", "every tab", "title" (without the containers and the filter)
    QString sourceForm() const;
    bool operator==(const SpecifierStep& other) const;
};

// A reference to an object of one application: its name and the steps from the application down.
struct ObjectReference {
    QString application;
    QList<SpecifierStep> steps;

    // "title of tab 3 of window id 201", with " of application \"Safari\"" when asked;
    // `count` limits the text to the first `count` steps (the containers of the rest).
    QString sourceForm(bool withApplication, qsizetype count = -1) const;
    bool operator==(const ObjectReference& other) const;
};
