/*
 * Answers script requests by walking a reference step by step over a tree of objects that the
 * subclass describes through its hooks. The public operations pass their work to request, which
 * applies the delay, takes the lock and turns a thrown ScriptFailure into a failed reply. Inside
 * it, resolve turns the steps into items, each an object or a plain value, and calls
 * selectElements for element steps. valueOf then turns items back into script values. nodeOf and
 * readPath follow properties whose value is another object, and they rely on the lock that request
 * already holds.
 */
#include "Orvane/platform/apps/ObjectTreeApplication.h"

#include <chrono>
#include <thread>

// The lock is taken twice: once to read the delay and again for the work, so that other threads
// can reach the state during the sleep. The mutex is not recursive, so neither a body nor a hook
// may call a public operation of this object or lock stateMutex() again.
template <typename Body> ScriptReply ObjectTreeApplication::request(Body body) {
    double delay = 0;
    {
        std::lock_guard guard(mutex_);
        delay = requestDelayLocked();
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    std::lock_guard guard(mutex_);
    // Checked after the sleep and under the same lock as the body, so an application that quits
    // during the delay answers -600 and one that passes the check cannot change state before the
    // body ends.
    if (!isRunningLocked())
        return ScriptReply::fail(ScriptFailure::notRunning());
    try {
        return body();
    } catch (const ScriptFailure& failure) {
        return ScriptReply::fail(failure);
    }
}

ScriptReply ObjectTreeApplication::get(const ObjectReference& reference) {
    return request([&] {
        const Resolution resolution = resolve(reference, reference.steps.size());
        // A resolution that is not plural holds exactly one item, since each step then yields one
        // item or throws. Only a plural one can be empty, and it gives an empty list here.
        if (!resolution.plural)
            return ScriptReply::ok(valueOf(resolution.items.front()));
        ScriptValue::List values;
        values.reserve(resolution.items.size());
        for (const Item& item : resolution.items)
            values << valueOf(item);
        return ScriptReply::ok(ScriptValue::list(std::move(values)));
    });
}

ScriptReply ObjectTreeApplication::set(const ObjectReference& reference, const ScriptValue& value) {
    return request([&] {
        const qsizetype n = reference.steps.size();
        // The emptiness test must come first, because back() needs at least one step. Only a
        // property can be set, so a reference that ends in an element is refused.
        if (n == 0 || reference.steps.back().isElement())
            throw ScriptFailure::cantSet(reference.sourceForm(false), value);
        const Resolution containers = resolve(reference, n - 1);
        // With a plural container the value goes to the items in order. The first refusal ends the
        // request, and items already set keep the new value. An empty plural sets nothing and
        // still succeeds.
        for (const Item& item : containers.items) {
            if (!item.isNode)
                throw ScriptFailure::cantSet(reference.sourceForm(false), value);
            switch (setProperty(item.node, reference.steps.back().term, value)) {
            case SetResult::done:
                break;
            case SetResult::cantSet:
                throw ScriptFailure::cantSet(reference.sourceForm(false), value);
            case SetResult::unknownProperty:
                throw ScriptFailure::cantGet(reference.sourceForm(false));
            }
        }
        return ScriptReply::ok(value);
    });
}

ScriptReply ObjectTreeApplication::count(const ObjectReference& reference) {
    return request([&] {
        const Resolution resolution = resolve(reference, reference.steps.size());
        if (resolution.plural)
            return ScriptReply::ok(ScriptValue::integer(resolution.items.size()));
        // A single object becomes a reference value here and so counts as 1. A list counts its
        // items and a text its UTF-16 units.
        const ScriptValue value = valueOf(resolution.items.front());
        if (value.type() == ScriptValue::Type::list)
            return ScriptReply::ok(ScriptValue::integer(value.items().size()));
        if (value.type() == ScriptValue::Type::text)
            return ScriptReply::ok(ScriptValue::integer(value.textValue().size()));
        return ScriptReply::ok(ScriptValue::integer(1));
    });
}

ScriptReply ObjectTreeApplication::exists(const ObjectReference& reference) {
    return request([&] {
        // This inner catch turns a failed lookup into false. The check for a stopped application
        // runs in request before the body, so that case still answers -600.
        try {
            const Resolution resolution = resolve(reference, reference.steps.size());
            return ScriptReply::ok(
                ScriptValue::boolean(!resolution.plural || !resolution.items.isEmpty()));
        } catch (const ScriptFailure&) {
            return ScriptReply::ok(ScriptValue::boolean(false));
        }
    });
}

ScriptReply ObjectTreeApplication::perform(const QString& name,
                                           const std::optional<ObjectReference>& direct) {
    return request([&] {
        QList<ObjectNode> targets;
        // The parameter hides the member function of the same name, hence this->.
        QString targetText = QStringLiteral("application ") + scriptStringLiteral(this->name());
        if (direct) {
            targetText = direct->sourceForm(false);
            // An `every` that matches nothing leaves targets empty, and command is still called.
            const Resolution resolution = resolve(*direct, direct->steps.size());
            for (const Item& item : resolution.items) {
                if (!item.isNode)
                    throw ScriptFailure::doesNotUnderstand(targetText, name);
                targets << item.node;
            }
        } else {
            targets << ObjectNode{};
        }
        return command(name, targets, targetText);
    });
}

ObjectNode ObjectTreeApplication::nodeOf(const ScriptValue& reference) {
    // The type is tested first because objectReference() is read only for a reference value.
    // Matching the application name keeps references to other applications from being resolved in
    // this tree.
    if (reference.type() != ScriptValue::Type::reference ||
        reference.objectReference().application != name()) {
        throw ScriptFailure::cantGet(reference.sourceForm());
    }
    const Resolution resolution =
        resolve(reference.objectReference(), reference.objectReference().steps.size());
    // A plural reference is refused even when it happens to match one object.
    if (resolution.plural || resolution.items.size() != 1 || !resolution.items.front().isNode)
        throw ScriptFailure::cantGet(reference.sourceForm());
    return resolution.items.front().node;
}

// Starts from the application node and replaces the item list at each step. For the steps `every
// window`, `name` with two windows, the items go from the application to two nodes to two plain
// texts, and plural is true. stepCount lets set stop before the last step.
ObjectTreeApplication::Resolution ObjectTreeApplication::resolve(const ObjectReference& reference,
                                                                 qsizetype stepCount) {
    Resolution resolution;
    resolution.items << Item{true, ObjectNode{}, {}};
    for (qsizetype k = 0; k < stepCount; ++k) {
        const SpecifierStep& step = reference.steps[k];
        QList<Item> next;
        for (const Item& item : resolution.items) {
            // A plain value has no elements or properties, so a further step on it fails. Passing
            // k + 1 counts the steps up to and including the failing one.
            if (!item.isNode)
                throw ScriptFailure::cantGet(reference.sourceForm(false, k + 1));
            if (step.isElement()) {
                bool plural = false;
                for (const ObjectNode& node : selectElements(reference, k, item.node, &plural)) {
                    next << Item{true, node, {}};
                }
                // Once one step is plural the result stays plural, even if later steps pick a
                // single element from each item.
                resolution.plural = resolution.plural || plural;
                continue;
            }
            std::optional<ScriptValue> value = property(item.node, step.term);
            if (!value)
                throw ScriptFailure::cantGet(reference.sourceForm(false, k + 1));
            // an object-valued property in the middle of a specifier continues from that object
            if (value->type() == ScriptValue::Type::reference && k + 1 < stepCount)
                next << Item{true, nodeOf(*value), {}};
            else
                next << Item{false, {}, std::move(*value)};
        }
        resolution.items = std::move(next);
    }
    return resolution;
}

// Reads the elements, filters them, then applies the form, so an index counts only the elements
// that pass the filter. It writes *plural only for `every`, so the caller must set it to false
// beforehand.
QList<ObjectNode> ObjectTreeApplication::selectElements(const ObjectReference& reference,
                                                        qsizetype k, const ObjectNode& container,
                                                        bool* plural) {
    const SpecifierStep& step = reference.steps[k];
    std::optional<QList<ObjectNode>> all = elements(container, step.term);
    if (!all)
        throw ScriptFailure::cantGet(reference.sourceForm(false, k + 1));
    QList<ObjectNode> candidates;
    if (step.filter) {
        for (const ObjectNode& node : *all) {
            const auto read = [&](const QStringList& path) { return readPath(node, path); };
            // the in-memory applications compare filter text exactly
            if (step.filter->matches(read, true))
                candidates << node;
        }
    } else {
        candidates = std::move(*all);
    }
    switch (step.form) {
    case SpecifierStep::Form::every:
        *plural = true;
        return candidates;
    case SpecifierStep::Form::index: {
        // The key may be any value that coerces to an integer, such as the text "2". One that does
        // not coerce fails with -1700 instead of -1719.
        const ScriptValue key = coerceValue(step.key, ScriptClass::integer);
        const qint64 i = key.integerValue();
        // Positive indexes count from the front and negative ones from the end. With 3 candidates,
        // 1 gives position 0 and -1 gives 2, while 4 gives 3 and -4 gives -1, both out of range.
        const qint64 position = i > 0 ? i - 1 : candidates.size() + i;
        if (i == 0 || position < 0 || position >= candidates.size())
            throw ScriptFailure::invalidIndex(reference.sourceForm(false, k + 1));
        return {candidates[position]};
    }
    case SpecifierStep::Form::id:
    case SpecifierStep::Form::name: {
        const QString keyProperty =
            step.form == SpecifierStep::Form::id ? QStringLiteral("id") : QStringLiteral("name");
        // The first match in element order wins, and elements without the property are passed
        // over. scriptEquals does not coerce, so the text "5" does not match the integer id 5, and
        // text must match in case.
        for (const ObjectNode& node : candidates) {
            const std::optional<ScriptValue> value = property(node, keyProperty);
            if (value && scriptEquals(*value, step.key, true))
                return {node};
        }
        throw ScriptFailure::cantGet(reference.sourceForm(false, k + 1));
    }
    case SpecifierStep::Form::property:
        break;
    }
    throw ScriptFailure::cantGet(reference.sourceForm(false, k + 1));
}

// Follows a property path from a node for a filter. Each value before the last must be a
// reference, which nodeOf turns into the next node; the last value is returned as it is, even if
// it is a reference.
ScriptValue ObjectTreeApplication::readPath(const ObjectNode& node, const QStringList& path) {
    ObjectNode current = node;
    for (qsizetype i = 0; i < path.size(); ++i) {
        std::optional<ScriptValue> value = property(current, path[i]);
        if (!value) {
            // The path has no written reference of its own to quote, so the message is built from
            // the canonical steps of the node reached so far.
            ObjectReference where{name(), canonicalSteps(current)};
            where.steps << SpecifierStep::property(path[i]);
            throw ScriptFailure::cantGet(where.sourceForm(false));
        }
        if (i + 1 == path.size())
            return *value;
        // The message names the next property and the value that cannot have it: if the first
        // property gives 5 and the next is `name`, it reads "name of 5".
        if (value->type() != ScriptValue::Type::reference)
            throw ScriptFailure::cantGet(path[i + 1] + QStringLiteral(" of ") +
                                         value->sourceForm());
        current = nodeOf(*value);
    }
    // Reached only for an empty path.
    return ScriptValue::missingValue();
}

// An object is returned in the application's canonical form, which can differ from the way the
// script wrote the reference.
ScriptValue ObjectTreeApplication::valueOf(const Item& item) const {
    if (!item.isNode)
        return item.value;
    return ScriptValue::reference(ObjectReference{name(), canonicalSteps(item.node)});
}
