#pragma once

#include <QList>
#include <QString>

#include <memory>

struct ObjectReference;

// A value of the script language: nothing (a statement without result), missing value,
// boolean, integer, real, text, list, a reference to an application's object, or the
// reference `item k of <list>` that `repeat with x in <list>` binds.
// Lists are shared and mutable: copies of a list value see the same items (`set b to a`).
class ScriptValue {
public:
    enum class Type {
        nothing,
        missingValue,
        boolean,
        integer,
        real,
        text,
        list,
        reference,
        listItem
    };
    using List = QList<ScriptValue>;

    ScriptValue() = default; // nothing
    static ScriptValue missingValue();
    static ScriptValue boolean(bool value);
    static ScriptValue integer(qint64 value);
    static ScriptValue real(double value);
    static ScriptValue text(QString value);
    static ScriptValue list(List items = {});
    static ScriptValue reference(ObjectReference reference);
    static ScriptValue listItem(std::shared_ptr<List> list, qint64 index);

    Type type() const { return type_; }
    bool isNothing() const { return type_ == Type::nothing; }
    bool isNumber() const { return type_ == Type::integer || type_ == Type::real; }

    bool boolValue() const { return integer_ != 0; }
    qint64 integerValue() const { return integer_; } // also the index of a listItem
    double realValue() const { return real_; }
    double numberValue() const { return type_ == Type::real ? real_ : double(integer_); }
    const QString& textValue() const { return text_; }
    QString& textValue() { return text_; }
    // The shared items of a list, or the list of a listItem.
    const std::shared_ptr<List>& listData() const { return list_; }
    const List& items() const { return *list_; }
    const ObjectReference& objectReference() const { return *reference_; }

    // The class name AppleScript reports: "text", "integer", "list", ...
    QString className() const;
    // How the value is written in error messages: text quoted with \" and \\ escapes, lists as
    // {1, "a"}, references without their application.
    QString sourceForm() const;

private:
    Type type_ = Type::nothing;
    qint64 integer_ = 0;
    double real_ = 0;
    QString text_;
    std::shared_ptr<List> list_;
    std::shared_ptr<const ObjectReference> reference_;
};

// Integers of the language are limited to ±536870911; larger results become reals.
// Integers handed over by applications stay exact 64-bit values.
constexpr qint64 kScriptIntegerLimit = 536870911;

// `x as text` of a real: "1.0", "0.15", "1.0E+4", at most 12 significant digits.
QString realToText(double value);
// An AppleScript string literal for `text`: backslashes doubled, then quotes escaped, in quotes.
QString scriptStringLiteral(const QString& text);
