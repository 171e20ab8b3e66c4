#pragma once

#include <QList>
#include <QString>

// One token of a script. Words keep their spelling; `lower` is what keywords and terms match.
struct OsaToken {
    enum class Kind { word, pipeWord, string, integer, real, symbol, newline, end, unknown };

    Kind kind = Kind::end;
    QString text;  // as written (a string's value after escapes; a symbol's characters)
    QString lower; // words: lower case
    qint64 integer = 0;
    double real = 0;

    bool isWord(QStringView word) const { return kind == Kind::word && lower == word; }
    bool isSymbol(QStringView symbol) const { return kind == Kind::symbol && text == symbol; }
    // How a syntax error names the token: “text”, end of line, end of script, unknown token.
    QString description() const;
};

// Splits a script into tokens: comments (`--`, `#`, nested `(* *)`) dropped, `¬` continuations
// joined, line breaks (LF, CR, CRLF) folded into one newline token, the word `the` dropped,
// a possessive (`AppleScript's`) split into the word and the word `'s`.
// A lexical error throws ScriptFailure -2741.
QList<OsaToken> tokenizeScript(const QString& source);
