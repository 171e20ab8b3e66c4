#include "Orvane/platform/osa/OsaInterpreter.h"

#include "Orvane/platform/osa/OsaParser.h"

#include "Orvane/platform/apps/ApplicationRegistry.h"
#include "Orvane/platform/apps/ObjectSpecifier.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace {
using SpecifierKey = OsaExpr::SpecifierKey;

// What a specifier expression designates before anything is fetched: an application's object
// (not yet resolved) or a value of the script.
struct Referent {
    bool isObject = false;
    ObjectReference object;
    ScriptValue value;

    static Referent ofObject(ObjectReference reference) { return {true, std::move(reference), {}}; }
    static Referent ofValue(ScriptValue value) { return {false, {}, std::move(value)}; }
};

enum class Flow { next, exitRepeat, returned };

ScriptValue integerResult(double exact, qint64 value, bool fits) {
    // results beyond the language's integer range become reals
    if (fits && value >= -kScriptIntegerLimit && value <= kScriptIntegerLimit)
        return ScriptValue::integer(value);
    return ScriptValue::real(exact);
}

class Execution {
public:
    Execution(const ApplicationRegistry& world, const std::function<void(double)>& sleep,
              const QStringList& variableNames)
        : world_(world)
        , sleep_(sleep)
        , names_(variableNames)
        , variables_(size_t(variableNames.size())) {}

    std::optional<ScriptValue> run(const OsaBlock& script) {
        const Flow flow = block(script);
        std::optional<ScriptValue> result = flow == Flow::returned ? returned_ : last_;
        if (result && result->isNothing())
            return std::nullopt;
        return result;
    }

private:
    // ----- statements
    Flow block(const OsaBlock& statements) {
        for (const auto& statement : statements) {
            const Flow flow = execute(*statement);
            if (flow != Flow::next)
                return flow;
        }
        return Flow::next;
    }

    Flow execute(const OsaStatement& s) {
        using K = OsaStatement::Kind;
        switch (s.kind) {
        case K::expression:
            last_ = evaluate(*s.a);
            return Flow::next;
        case K::set: {
            if (appendToVariable(s))
                return Flow::next;
            ScriptValue value = evaluate(*s.b); // the value first, then the target
            assign(*s.a, value);
            last_ = std::move(value);
            return Flow::next;
        }
        case K::returnValue:
            returned_ = s.a ? evaluate(*s.a) : ScriptValue();
            return Flow::returned;
        case K::exitRepeat:
            return Flow::exitRepeat;
        case K::raise:
            raise(s);
        case K::tell:
            return tell(s);
        case K::ifChain:
            return ifChain(s);
        case K::repeatRange:
            return repeatRange(s);
        case K::repeatIn:
            return repeatIn(s);
        case K::repeatTimes:
        case K::repeatWhile:
        case K::repeatUntil:
        case K::repeatForever:
            return repeatWhile(s);
        case K::tryBlock:
            return tryBlock(s);
        case K::considering: {
            const bool saved = considerCase_;
            considerCase_ = s.considerCase;
            struct Restore {
                bool& flag;
                bool saved;
                ~Restore() { flag = saved; }
            } restore{considerCase_, saved};
            return block(s.body);
        }
        }
        return Flow::next;
    }

    [[noreturn]] void raise(const OsaStatement& s) {
        const QString message = s.a ? coerceToText(dereference(evaluate(*s.a))) : QString();
        const qint64 number =
            s.b ? coerceValue(dereference(evaluate(*s.b)), ScriptClass::integer).integerValue()
                : -2700;
        throw ScriptFailure{int(number), message};
    }

    Flow tell(const OsaStatement& s) {
        Referent target = reference(*s.a);
        targets_.push_back(std::move(target));
        struct Pop {
            std::vector<Referent>& targets;
            ~Pop() { targets.pop_back(); }
        } pop{targets_};
        return block(s.body);
    }

    Flow ifChain(const OsaStatement& s) {
        for (const auto& [condition, body] : s.branches) {
            if (!condition || requireBoolean(evaluate(*condition)))
                return block(body);
        }
        last_.reset();
        return Flow::next;
    }

    qint64 integerOf(const OsaExpr& expr) {
        return coerceValue(dereference(evaluate(expr)), ScriptClass::integer).integerValue();
    }

    // One pass of a loop's body: the flow that ends the loop (`return`, or `exit repeat` as the
    // next statement), or none to go on.
    std::optional<Flow> loopPass(const OsaStatement& s) {
        const Flow flow = block(s.body);
        if (flow == Flow::returned)
            return flow;
        if (flow == Flow::exitRepeat)
            return Flow::next;
        return std::nullopt;
    }

    Flow repeatRange(const OsaStatement& s) {
        const qint64 from = integerOf(*s.a);
        const qint64 to = integerOf(*s.b);
        const qint64 by = s.c ? integerOf(*s.c) : 1;
        if (by == 0)
            throw ScriptFailure{-1700, QStringLiteral("Can’t repeat by 0.")};
        last_.reset();
        for (qint64 i = from; by > 0 ? i <= to : i >= to; i += by) {
            bind(s.variableSlot, ScriptValue::integer(i));
            if (const auto end = loopPass(s))
                return *end;
        }
        return Flow::next;
    }

    Flow repeatIn(const OsaStatement& s) {
        const Referent list = reference(*s.a);
        last_.reset();
        if (list.isObject && !list.object.steps.isEmpty() &&
            list.object.steps.back().form == SpecifierStep::Form::every) {
            // an application's elements are counted once; x is `item k of` them
            const qint64 n = countObjects(list.object);
            for (qint64 k = 1; k <= n; ++k) {
                ObjectReference item = list.object;
                item.steps.back().form = SpecifierStep::Form::index;
                item.steps.back().key = ScriptValue::integer(k);
                bind(s.variableSlot, ScriptValue::reference(std::move(item)));
                if (const auto end = loopPass(s))
                    return *end;
            }
            return Flow::next;
        }
        ScriptValue value = list.isObject ? fetch(list.object) : dereference(list.value);
        if (value.type() == ScriptValue::Type::text) {
            ScriptValue::List characters;
            for (QChar c : value.textValue())
                characters << ScriptValue::text(QString(c));
            value = ScriptValue::list(std::move(characters));
        } else if (value.type() != ScriptValue::Type::list) {
            value = ScriptValue::list({value});
        }
        const qint64 n = value.items().size();
        for (qint64 k = 1; k <= n; ++k) {
            bind(s.variableSlot, ScriptValue::listItem(value.listData(), k));
            if (const auto end = loopPass(s))
                return *end;
        }
        return Flow::next;
    }

    Flow repeatWhile(const OsaStatement& s) {
        using K = OsaStatement::Kind;
        last_.reset();
        const qint64 times = s.kind == K::repeatTimes ? integerOf(*s.a) : 0;
        for (qint64 i = 0;; ++i) {
            if (s.kind == K::repeatTimes && i >= times)
                break;
            if (s.kind == K::repeatWhile && !requireBoolean(evaluate(*s.a)))
                break;
            if (s.kind == K::repeatUntil && requireBoolean(evaluate(*s.a)))
                break;
            if (const auto end = loopPass(s))
                return *end;
        }
        return Flow::next;
    }

    Flow tryBlock(const OsaStatement& s) {
        const size_t depth = targets_.size();
        const bool considerCase = considerCase_;
        try {
            return block(s.body);
        } catch (const ScriptFailure& failure) {
            targets_.resize(depth);
            considerCase_ = considerCase;
            if (s.numberFilter && *s.numberFilter != failure.number)
                throw;
            if (!s.variable.isEmpty())
                bind(s.variableSlot, ScriptValue::text(failure.message));
            if (!s.numberVariable.isEmpty())
                bind(s.numberVariableSlot, ScriptValue::integer(failure.number));
            return s.hasHandler ? block(s.handler) : Flow::next;
        }
    }

    // `set x to x & a & b …` while x holds a text: a and b are appended to x's own text, which
    // then grows in place, instead of a copy of all of x for every `&` (a listing builds its
    // answer so, a line at a time). x keeps its value until all of a, b … are read.
    bool appendToVariable(const OsaStatement& s) {
        using K = OsaExpr::Kind;
        if (s.a->kind != K::variable || s.b->kind != K::concatenate)
            return false;
        QVarLengthArray<const OsaExpr*, 16> appended; // last first
        const OsaExpr* left = s.b.get();
        for (; left->kind == K::concatenate; left = left->operands[0].get())
            appended.append(left->operands[1].get());
        if (left->kind != K::variable || left->slot != s.a->slot ||
            variable(left->slot).type() != ScriptValue::Type::text)
            return false;
        QVarLengthArray<QString, 16> texts;
        for (auto operand = appended.rbegin(); operand != appended.rend(); ++operand)
            texts.append(textOf(evaluate(**operand)));
        last_.reset(); // the statement's result shares the text; let go of it before growing
        QString& text = variables_[size_t(s.a->slot)]->textValue();
        for (const QString& part : texts)
            text.append(part);
        last_ = *variables_[size_t(s.a->slot)];
        return true;
    }

    void assign(const OsaExpr& target, const ScriptValue& value) {
        if (target.kind == OsaExpr::Kind::variable) {
            bind(target.slot, value);
            return;
        }
        if (target.kind == OsaExpr::Kind::delimiters) {
            setDelimiters(dereference(value));
            return;
        }
        if (target.specifierKey == SpecifierKey::end ||
            target.specifierKey == SpecifierKey::beginning ||
            target.specifierKey == SpecifierKey::item) {
            const Referent container = reference(*target.container);
            if (!container.isObject) {
                assignListItem(target, container.value, value);
                return;
            }
        }
        const Referent destination = reference(target);
        if (!destination.isObject) {
            throw ScriptFailure{-10006,
                                QStringLiteral("Can’t set %1 to %2.")
                                    .arg(destination.value.sourceForm(), value.sourceForm())};
        }
        ObjectReference object = destination.object;
        call(object.application,
             [&](ScriptableApplication& app) { return app.set(object, value); });
    }

    void assignListItem(const OsaExpr& target, const ScriptValue& containerValue,
                        const ScriptValue& value) {
        const ScriptValue list = dereference(containerValue);
        if (list.type() != ScriptValue::Type::list) {
            throw ScriptFailure{-10006,
                                QStringLiteral("Can’t set %1 of %2 to %3.")
                                    .arg(target.term, list.sourceForm(), value.sourceForm())};
        }
        ScriptValue::List& items = *list.listData();
        if (target.specifierKey == SpecifierKey::end) {
            items.append(value); // in place: every holder of the list sees it
        } else if (target.specifierKey == SpecifierKey::beginning) {
            items.prepend(value);
        } else {
            const qint64 k = integerOf(*target.key);
            const qint64 index = k < 0 ? items.size() + k : k - 1;
            if (k == 0 || index < 0 || index >= items.size()) {
                throw ScriptFailure::cantGet(
                    QStringLiteral("item %1 of %2").arg(k).arg(list.sourceForm()));
            }
            items[index] = value;
        }
    }

    // ----- applications
    template <typename Request> ScriptValue call(const QString& application, Request request) {
        const auto app = world_.application(application);
        if (!app) {
            throw ScriptFailure{-600, application + QStringLiteral(" got an error: ") +
                                          ScriptFailure::notRunning().message};
        }
        ScriptReply reply = request(*app);
        if (reply.failure) {
            // errors raised by an application carry its name
            throw ScriptFailure{reply.failure->number, application +
                                                           QStringLiteral(" got an error: ") +
                                                           reply.failure->message};
        }
        return std::move(reply.value);
    }

    ScriptValue fetch(const ObjectReference& object) {
        if (object.steps.isEmpty())
            return ScriptValue::reference(object);
        return call(object.application,
                    [&](ScriptableApplication& app) { return app.get(object); });
    }

    qint64 countObjects(const ObjectReference& object) {
        const ScriptValue n =
            call(object.application, [&](ScriptableApplication& app) { return app.count(object); });
        return n.integerValue();
    }

    // ----- specifiers
    const Referent* innermostTarget() const {
        return targets_.empty() ? nullptr : &targets_.back();
    }

    Referent referentOfValue(ScriptValue value) {
        value = dereference(value);
        if (value.type() == ScriptValue::Type::reference)
            return Referent::ofObject(value.objectReference());
        return Referent::ofValue(std::move(value));
    }

    // What an expression designates, without fetching an application's objects.
    Referent reference(const OsaExpr& expr) {
        switch (expr.kind) {
        case OsaExpr::Kind::specifier:
            return specifierReferent(expr);
        case OsaExpr::Kind::filter:
            return filterReferent(expr);
        case OsaExpr::Kind::variable:
            return referentOfValue(variable(expr.slot));
        default:
            return referentOfValue(evaluate(expr));
        }
    }

    Referent specifierReferent(const OsaExpr& expr) {
        if (expr.specifierKey == SpecifierKey::application) {
            const QString name = coerceToText(dereference(evaluate(*expr.key)));
            return Referent::ofObject(ObjectReference{name, {}});
        }
        Referent container;
        if (expr.container) {
            container = reference(*expr.container);
        } else if (const Referent* target = innermostTarget()) {
            container = *target;
        } else {
            throw ScriptFailure::cantGet(expr.term);
        }
        if (container.isObject)
            return objectKey(expr, std::move(container.object));
        // an item of a list may itself be a reference (`item 1 of hits`)
        return referentOfValue(valueKey(expr, dereference(container.value)));
    }

    Referent objectKey(const OsaExpr& expr, ObjectReference object) {
        switch (expr.specifierKey) {
        case SpecifierKey::property:
            object.steps << SpecifierStep::property(expr.term);
            break;
        case SpecifierKey::indexOrName: {
            // `window 2` is index form, `process "Arc"` name form
            const ScriptValue key = dereference(evaluate(*expr.key));
            if (key.type() == ScriptValue::Type::text)
                object.steps << SpecifierStep::byName(expr.term, key.textValue());
            else
                object.steps << SpecifierStep::index(
                    expr.term, coerceValue(key, ScriptClass::integer).integerValue());
            break;
        }
        case SpecifierKey::id:
            object.steps << SpecifierStep::byId(expr.term, dereference(evaluate(*expr.key)));
            break;
        case SpecifierKey::every:
            object.steps << SpecifierStep::every(expr.term);
            break;
        case SpecifierKey::first:
        case SpecifierKey::last:
            object.steps << SpecifierStep::index(expr.term,
                                                 expr.specifierKey == SpecifierKey::first ? 1 : -1);
            break;
        case SpecifierKey::item: {
            // `item k of every window` is `window k`
            const qint64 k = integerOf(*expr.key);
            if (object.steps.isEmpty() || object.steps.back().form != SpecifierStep::Form::every) {
                throw ScriptFailure::cantGet(
                    QStringLiteral("item %1 of %2").arg(k).arg(object.sourceForm(false)));
            }
            object.steps.back().form = SpecifierStep::Form::index;
            object.steps.back().key = ScriptValue::integer(k);
            break;
        }
        case SpecifierKey::count:
            return Referent::ofValue(ScriptValue::integer(countOf(Referent::ofObject(object))));
        case SpecifierKey::end:
        case SpecifierKey::beginning:
        case SpecifierKey::application:
            throw ScriptFailure::cantGet(expr.term + QStringLiteral(" of ") +
                                         object.sourceForm(false));
        }
        return Referent::ofObject(std::move(object));
    }

    ScriptValue valueKey(const OsaExpr& expr, const ScriptValue& value) {
        if (expr.specifierKey == SpecifierKey::count)
            return ScriptValue::integer(countOf(Referent::ofValue(value)));
        if (expr.specifierKey == SpecifierKey::item && value.type() == ScriptValue::Type::list) {
            const qint64 k = integerOf(*expr.key);
            const auto& items = value.items();
            const qint64 index = k < 0 ? items.size() + k : k - 1;
            if (k == 0 || index < 0 || index >= items.size()) {
                throw ScriptFailure::cantGet(
                    QStringLiteral("item %1 of %2").arg(k).arg(value.sourceForm()));
            }
            return items[index];
        }
        if (expr.specifierKey == SpecifierKey::every && expr.term == u"item" &&
            value.type() == ScriptValue::Type::list) {
            return value;
        }
        QString key = expr.term;
        if (expr.key)
            key += QLatin1Char(' ') + dereference(evaluate(*expr.key)).sourceForm();
        throw ScriptFailure::cantGet(key + QStringLiteral(" of ") + value.sourceForm());
    }

    qint64 countOf(const Referent& referent) {
        if (referent.isObject) {
            const auto& steps = referent.object.steps;
            if (!steps.isEmpty() && steps.back().form == SpecifierStep::Form::every)
                return countObjects(referent.object);
            return countOf(Referent::ofValue(fetch(referent.object)));
        }
        const ScriptValue value = dereference(referent.value);
        if (value.type() == ScriptValue::Type::list)
            return value.items().size();
        if (value.type() == ScriptValue::Type::text)
            return value.textValue().size();
        throw ScriptFailure::cantGet(QStringLiteral("number of ") + value.sourceForm());
    }

    Referent filterReferent(const OsaExpr& expr) {
        Referent base = reference(*expr.operands[0]);
        if (!base.isObject) {
            throw ScriptFailure::cantGet(base.value.sourceForm() + QStringLiteral(" whose ") +
                                         QStringLiteral("…"));
        }
        // the filter applies to the outermost element step of the chain on its left
        auto& steps = base.object.steps;
        qsizetype at = steps.size() - 1;
        while (at >= 0 && !steps[at].isElement())
            --at;
        if (at < 0)
            throw ScriptFailure::cantGet(base.object.sourceForm(false) +
                                         QStringLiteral(" whose …"));
        auto test = std::make_shared<const FilterTest>(filterTest(*expr.operands[1]));
        if (steps[at].filter) {
            FilterTest both;
            both.kind = FilterTest::Kind::allOf;
            both.first = steps[at].filter;
            both.second = test;
            test = std::make_shared<const FilterTest>(std::move(both));
        }
        steps[at].filter = std::move(test);
        return base;
    }

    // A `whose` test as the application receives it: bare terms name the element's properties,
    // everything else is computed now.
    FilterTest filterTest(const OsaExpr& expr) {
        FilterTest test;
        switch (expr.kind) {
        case OsaExpr::Kind::logicalAnd:
        case OsaExpr::Kind::logicalOr:
            test.kind = expr.kind == OsaExpr::Kind::logicalAnd ? FilterTest::Kind::allOf
                                                               : FilterTest::Kind::anyOf;
            test.first = std::make_shared<const FilterTest>(filterTest(*expr.operands[0]));
            test.second = std::make_shared<const FilterTest>(filterTest(*expr.operands[1]));
            return test;
        case OsaExpr::Kind::logicalNot:
            test.kind = FilterTest::Kind::negation;
            test.first = std::make_shared<const FilterTest>(filterTest(*expr.operands[0]));
            return test;
        case OsaExpr::Kind::compare:
            test.op = expr.compareOp;
            test.left = filterOperand(*expr.operands[0]);
            test.right = filterOperand(*expr.operands[1]);
            return test;
        default:
            // a bare boolean property (`whose visible`) or a computed boolean
            test.op = ComparisonOp::equal;
            test.left = filterOperand(expr);
            test.right.value = ScriptValue::boolean(true);
            return test;
        }
    }

    FilterTest::Operand filterOperand(const OsaExpr& expr) {
        QStringList path;
        const OsaExpr* current = &expr;
        while (current->kind == OsaExpr::Kind::specifier &&
               current->specifierKey == SpecifierKey::property) {
            path << current->term;
            if (!current->container) {
                std::reverse(path.begin(), path.end());
                return FilterTest::Operand{path, {}};
            }
            current = current->container.get();
        }
        return FilterTest::Operand{{}, dereference(evaluate(expr))};
    }

    // ----- expressions
    const ScriptValue& variable(int slot) const {
        const std::optional<ScriptValue>& value = variables_[size_t(slot)];
        if (!value) {
            throw ScriptFailure{
                -2753, QStringLiteral("The variable %1 is not defined.").arg(names_[slot])};
        }
        return *value;
    }

    void bind(int slot, ScriptValue value) { variables_[size_t(slot)] = std::move(value); }

    static ScriptValue dereference(const ScriptValue& value) {
        return value.type() == ScriptValue::Type::listItem ? dereferenceListItem(value) : value;
    }

    static bool requireBoolean(const ScriptValue& input) {
        const ScriptValue value = dereference(input);
        if (value.type() != ScriptValue::Type::boolean)
            throw ScriptFailure::cantMake(value, QStringLiteral("boolean"));
        return value.boolValue();
    }

    ScriptValue evaluate(const OsaExpr& expr) {
        using K = OsaExpr::Kind;
        switch (expr.kind) {
        case K::literal:
            return expr.value;
        case K::variable:
            return variable(expr.slot);
        case K::list: {
            ScriptValue::List items;
            items.reserve(qsizetype(expr.operands.size()));
            for (const auto& item : expr.operands)
                items << evaluate(*item);
            return ScriptValue::list(std::move(items));
        }
        case K::negate:
            return negate(dereference(evaluate(*expr.operands[0])));
        case K::logicalNot:
            return ScriptValue::boolean(!requireBoolean(evaluate(*expr.operands[0])));
        case K::logicalAnd:
            return ScriptValue::boolean(requireBoolean(evaluate(*expr.operands[0])) &&
                                        requireBoolean(evaluate(*expr.operands[1])));
        case K::logicalOr:
            return ScriptValue::boolean(requireBoolean(evaluate(*expr.operands[0])) ||
                                        requireBoolean(evaluate(*expr.operands[1])));
        case K::compare:
            return compare(expr);
        case K::arithmetic:
            return arithmetic(expr.arithmeticOp, dereference(evaluate(*expr.operands[0])),
                              dereference(evaluate(*expr.operands[1])));
        case K::concatenate:
            return concatenate(dereference(evaluate(*expr.operands[0])),
                               dereference(evaluate(*expr.operands[1])));
        case K::coerce: {
            const ScriptValue value = dereference(evaluate(*expr.operands[0]));
            if (expr.coerceClass == ScriptClass::text && value.type() == ScriptValue::Type::list)
                return ScriptValue::text(textOf(value));
            return coerceValue(value, expr.coerceClass);
        }
        case K::delimiters: {
            ScriptValue::List items;
            for (const QString& delimiter : delimiters_)
                items << ScriptValue::text(delimiter);
            return ScriptValue::list(std::move(items));
        }
        case K::textItems:
            return textItems(expr);
        case K::specifier:
        case K::filter: {
            const Referent referent = reference(expr);
            return referent.isObject ? fetch(referent.object) : referent.value;
        }
        case K::count:
            return ScriptValue::integer(countOf(reference(*expr.operands[0])));
        case K::exists:
            return exists(*expr.operands[0]);
        case K::command:
            return command(expr);
        }
        return {};
    }

    ScriptValue compare(const OsaExpr& expr) {
        ScriptValue left = evaluate(*expr.operands[0]);
        ScriptValue right = evaluate(*expr.operands[1]);
        // `=` and `≠` compare references as references; every other operator reads them
        if (expr.compareOp != ComparisonOp::equal && expr.compareOp != ComparisonOp::notEqual) {
            left = dereference(left);
            right = dereference(right);
        }
        return ScriptValue::boolean(scriptCompare(expr.compareOp, left, right, considerCase_));
    }

    static ScriptValue negate(const ScriptValue& value) {
        const ScriptValue number = coerceValue(value, ScriptClass::number);
        if (number.type() == ScriptValue::Type::integer)
            return integerResult(-double(number.integerValue()), -number.integerValue(), true);
        return ScriptValue::real(-number.realValue());
    }

    static ScriptValue arithmetic(QChar op, const ScriptValue& a, const ScriptValue& b) {
        const ScriptValue x = coerceValue(a, ScriptClass::number);
        const ScriptValue y = coerceValue(b, ScriptClass::number);
        const bool integers =
            x.type() == ScriptValue::Type::integer && y.type() == ScriptValue::Type::integer;
        const double p = x.numberValue();
        const double q = y.numberValue();
        const auto divideByZero = [&] {
            return ScriptFailure{-2701,
                                 QStringLiteral("Can’t divide %1 by zero.").arg(x.sourceForm())};
        };
        switch (op.unicode()) {
        case u'+':
            if (integers) {
                qint64 r = 0;
                const bool ok = !__builtin_add_overflow(x.integerValue(), y.integerValue(), &r);
                return integerResult(p + q, r, ok);
            }
            return ScriptValue::real(p + q);
        case u'-':
            if (integers) {
                qint64 r = 0;
                const bool ok = !__builtin_sub_overflow(x.integerValue(), y.integerValue(), &r);
                return integerResult(p - q, r, ok);
            }
            return ScriptValue::real(p - q);
        case u'*':
            if (integers) {
                qint64 r = 0;
                const bool ok = !__builtin_mul_overflow(x.integerValue(), y.integerValue(), &r);
                return integerResult(p * q, r, ok);
            }
            return ScriptValue::real(p * q);
        case u'/':
            if (q == 0)
                throw divideByZero();
            return ScriptValue::real(p / q);
        case u'd': {
            if (q == 0)
                throw divideByZero();
            if (integers)
                return ScriptValue::integer(x.integerValue() / y.integerValue());
            const double r = std::trunc(p / q);
            return integerResult(r, qint64(r), std::fabs(r) < 9.2e18);
        }
        case u'm':
            if (q == 0)
                throw divideByZero();
            if (integers)
                return ScriptValue::integer(x.integerValue() % y.integerValue());
            return ScriptValue::real(std::fmod(p, q));
        case u'^':
            return ScriptValue::real(std::pow(p, q));
        }
        return {};
    }

    ScriptValue concatenate(ScriptValue left, const ScriptValue& right) const {
        if (left.type() == ScriptValue::Type::text) {
            // appends to the fresh left operand (one copy of a long text, not one per `&`)
            left.textValue().append(textOf(right));
            return left;
        }
        ScriptValue::List items;
        if (left.type() == ScriptValue::Type::list)
            items = left.items();
        else
            items << left;
        if (right.type() == ScriptValue::Type::list)
            items << right.items();
        else
            items << right;
        return ScriptValue::list(std::move(items));
    }

    // ----- text item delimiters
    // A value as text; a list's items are joined with the first text item delimiter.
    QString textOf(const ScriptValue& input) const {
        const ScriptValue value = dereference(input);
        if (value.type() != ScriptValue::Type::list)
            return coerceToText(value);
        QStringList parts;
        for (const ScriptValue& item : value.items())
            parts << textOf(item);
        return parts.join(delimiters_.value(0));
    }

    void setDelimiters(const ScriptValue& value) {
        QStringList delimiters;
        if (value.type() == ScriptValue::Type::list) {
            for (const ScriptValue& item : value.items())
                delimiters << textOf(item);
        } else {
            delimiters << coerceToText(value);
        }
        delimiters_ = delimiters.isEmpty() ? QStringList{QString()} : delimiters;
    }

    // The text split at every occurrence of any delimiter; with no delimiter but "", its
    // characters. Case counts only under `considering case`.
    QStringList splitText(const QString& text) const {
        const Qt::CaseSensitivity cs = considerCase_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
        QStringList parts;
        if (text.isEmpty())
            return parts;
        const bool anyDelimiter = std::any_of(delimiters_.begin(), delimiters_.end(),
                                              [](auto& d) { return !d.isEmpty(); });
        if (!anyDelimiter) {
            for (QChar c : text)
                parts << QString(c);
            return parts;
        }
        // the next occurrence of any delimiter (the first listed one where several start there);
        // each delimiter's next occurrence is searched again only once it has been passed
        std::vector<qsizetype> next(size_t(delimiters_.size()), -2);
        qsizetype start = 0;
        while (true) {
            qsizetype at = -1;
            qsizetype length = 0;
            for (size_t j = 0; j < next.size(); ++j) {
                const QString& delimiter = delimiters_[qsizetype(j)];
                if (delimiter.isEmpty() || next[j] == -1)
                    continue;
                if (next[j] < start) {
                    // a delimiter without letters is found faster by the case-sensitive search
                    const bool caseless = delimiter.toLower() == delimiter.toUpper();
                    next[j] = text.indexOf(delimiter, start, caseless ? Qt::CaseSensitive : cs);
                    if (next[j] < 0)
                        continue;
                }
                if (at < 0 || next[j] < at) {
                    at = next[j];
                    length = delimiter.size();
                }
            }
            if (at < 0)
                break;
            parts << text.mid(start, at - start);
            start = at + length;
        }
        parts << text.mid(start);
        return parts;
    }

    ScriptValue textItems(const OsaExpr& expr) {
        const QString text = textOf(evaluate(*expr.operands[0]));
        const QStringList parts = splitText(text);
        if (!expr.key) {
            ScriptValue::List items;
            items.reserve(parts.size());
            for (const QString& part : parts)
                items << ScriptValue::text(part);
            return ScriptValue::list(std::move(items));
        }
        const qint64 k = integerOf(*expr.key);
        const qint64 index = k < 0 ? parts.size() + k : k - 1;
        if (k == 0 || index < 0 || index >= parts.size()) {
            throw ScriptFailure::cantGet(QStringLiteral("text item %1 of %2")
                                             .arg(k)
                                             .arg(ScriptValue::text(text).sourceForm()));
        }
        return ScriptValue::text(parts[index]);
    }

    ScriptValue exists(const OsaExpr& expr) {
        const Referent referent = reference(expr);
        if (!referent.isObject)
            return ScriptValue::boolean(true);
        if (referent.object.steps.isEmpty())
            return ScriptValue::boolean(world_.isRunning(referent.object.application));
        const ObjectReference& object = referent.object;
        return call(object.application,
                    [&](ScriptableApplication& app) { return app.exists(object); });
    }

    ScriptValue command(const OsaExpr& expr) {
        if (expr.name == u"delay") {
            double seconds = 0;
            if (!expr.operands.empty()) {
                seconds = coerceValue(dereference(evaluate(*expr.operands[0])), ScriptClass::real)
                              .realValue();
            }
            sleep_(std::max(0.0, seconds));
            return {};
        }
        if (expr.operands.empty()) {
            // without a direct parameter a command goes to the innermost target
            const Referent* target = innermostTarget();
            if (!target || !target->isObject) {
                if (expr.name == u"activate")
                    return {}; // activating the script runner itself
                throw ScriptFailure{
                    -1708, QStringLiteral("The “%1” command needs a target.").arg(expr.name)};
            }
            return send(expr.name, target->object);
        }
        const Referent direct = reference(*expr.operands[0]);
        if (direct.isObject)
            return send(expr.name, direct.object);
        if (direct.value.type() == ScriptValue::Type::list) {
            for (const ScriptValue& item : direct.value.items()) {
                const ScriptValue target = dereference(item);
                if (target.type() != ScriptValue::Type::reference)
                    throw ScriptFailure::doesNotUnderstand(target.sourceForm(), expr.name);
                send(expr.name, target.objectReference());
            }
            return {};
        }
        throw ScriptFailure::doesNotUnderstand(direct.value.sourceForm(), expr.name);
    }

    ScriptValue send(const QString& name, const ObjectReference& target) {
        std::optional<ObjectReference> direct;
        if (!target.steps.isEmpty() && name != u"activate")
            direct = target;
        ScriptValue result = call(target.application, [&](ScriptableApplication& app) {
            return app.perform(name, direct);
        });
        return result;
    }

    const ApplicationRegistry& world_;
    const std::function<void(double)>& sleep_;
    const QStringList& names_;
    std::vector<std::optional<ScriptValue>> variables_; // by slot; empty while unbound
    std::vector<Referent> targets_;
    bool considerCase_ = false;
    QStringList delimiters_{QString()}; // AppleScript's text item delimiters, "" at start
    std::optional<ScriptValue> last_;
    ScriptValue returned_;
};

void flattenOutput(const ScriptValue& value, QStringList& parts) {
    if (value.type() == ScriptValue::Type::list) {
        for (const ScriptValue& item : value.items())
            flattenOutput(item, parts);
        return;
    }
    parts << OsaInterpreter::outputText(value);
}
} // namespace

OsaInterpreter::OsaInterpreter(std::shared_ptr<ApplicationRegistry> world,
                               std::function<void(double)> sleep)
    : world_(std::move(world))
    , sleep_(std::move(sleep)) {}

OsaInterpreter::Outcome OsaInterpreter::run(const QString& source) const {
    std::shared_ptr<const OsaScript> script;
    try {
        script = parse(source);
    } catch (const ScriptFailure& failure) {
        return {std::nullopt, failure};
    }
    return run(*script);
}

std::shared_ptr<const OsaScript> OsaInterpreter::parse(const QString& source) const {
    const auto dictionaryFor = [this](const QString& name) -> const ScriptingDictionary* {
        const auto app = world_->application(name);
        return app ? &app->dictionary() : &ScriptingDictionary::anyApplication();
    };
    return std::make_shared<const OsaScript>(parseScript(source, dictionaryFor));
}

OsaInterpreter::Outcome OsaInterpreter::run(const OsaScript& script) const {
    try {
        Execution execution(*world_, sleep_, script.variables);
        return {execution.run(script.body), std::nullopt};
    } catch (const ScriptFailure& failure) {
        return {std::nullopt, failure};
    } catch (const std::exception& e) {
        return {std::nullopt, ScriptFailure{-2700, QString::fromUtf8(e.what())}};
    }
}

QString OsaInterpreter::outputText(const ScriptValue& value) {
    switch (value.type()) {
    case ScriptValue::Type::text:
        return value.textValue();
    case ScriptValue::Type::list: {
        QStringList parts;
        flattenOutput(value, parts);
        return parts.join(QStringLiteral(", "));
    }
    case ScriptValue::Type::reference:
        return value.objectReference().sourceForm(true);
    case ScriptValue::Type::listItem:
        return value.sourceForm();
    case ScriptValue::Type::nothing:
        return QString();
    default:
        return coerceToText(value);
    }
}
