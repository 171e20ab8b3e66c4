#pragma once

#include "Orvane/platform/apps/ScriptComparison.h"
#include "Orvane/platform/apps/ScriptValue.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The syntax tree the parser builds and the interpreter walks. Application terms were
// recognised at parse time (inside `tell application "…"`), so the tree names them directly.

struct OsaExpr;
using OsaExprPtr = std::unique_ptr<OsaExpr>;

struct OsaExpr {
    enum class Kind {
        literal,     // value
        variable,    // name (lower case)
        list,        // operands: items
        negate,      // operands[0]
        logicalNot,  // operands[0]
        logicalAnd,  // operands[0], operands[1]
        logicalOr,   // operands[0], operands[1]
        compare,     // compareOp; operands[0], operands[1]
        arithmetic,  // arithmeticOp; operands[0], operands[1]
        concatenate, // operands[0] & operands[1]
        coerce,      // operands[0] as coerceClass
        specifier,   // specifierKey, term, key, container
        filter,      // operands[0] whose operands[1]
        count,       // count [of] operands[0]
        exists,      // exists operands[0]
        command,     // name; operands[0] = direct parameter, if any
        delimiters,  // AppleScript's text item delimiters
        textItems,   // text items of operands[0]; with a key: text item <key> of operands[0]
    };
    // The key of a specifier: `title`, `window 2` / `window "x"`, `window id 7`, `every tab`,
    // `first tab`, `last tab`, `item 3`, `number`/`length` (a count), `end`, `beginning`,
    // `application "X"`.
    enum class SpecifierKey {
        property,
        indexOrName,
        id,
        every,
        first,
        last,
        item,
        count,
        end,
        beginning,
        application
    };

    Kind kind = Kind::literal;
    ScriptValue value;
    QString name;  // a variable's name (lower case) or a command's
    int slot = -1; // a variable's slot: the scope is flat, so each name has one
    ComparisonOp compareOp = ComparisonOp::equal;
    QChar arithmeticOp;
    ScriptClass coerceClass = ScriptClass::text;
    SpecifierKey specifierKey = SpecifierKey::property;
    QString term; // the class (singular) or property of a specifier
    OsaExprPtr key;
    OsaExprPtr container;
    std::vector<OsaExprPtr> operands;
};

struct OsaStatement;
using OsaBlock = std::vector<std::unique_ptr<OsaStatement>>;

struct OsaStatement {
    enum class Kind {
        expression,  // a
        set,         // set a to b
        returnValue, // return [a]
        exitRepeat,
        raise,         // error [a] [number b]
        tell,          // tell a: body
        ifChain,       // branches (a null condition is the else branch)
        repeatRange,   // repeat with variable from a to b [by c]
        repeatIn,      // repeat with variable in a
        repeatTimes,   // repeat a times
        repeatWhile,   // repeat while a
        repeatUntil,   // repeat until a
        repeatForever, // repeat
        tryBlock,    // try body [on error [variable] [number numberVariable|numberFilter] handler]
        considering, // considering/ignoring case: body
    };

    Kind kind = Kind::expression;
    OsaExprPtr a;
    OsaExprPtr b;
    OsaExprPtr c;
    QString variable; // the loop variable, or the message variable of `on error`
    int variableSlot = -1;
    QString numberVariable;
    int numberVariableSlot = -1;
    std::optional<qint64> numberFilter;
    std::vector<std::pair<OsaExprPtr, OsaBlock>> branches;
    OsaBlock body;
    OsaBlock handler;
    bool hasHandler = false;
    bool considerCase = false;
};

// A parsed script: its statements and the names of its variable slots.
struct OsaScript {
    OsaBlock body;
    QStringList variables;
};
