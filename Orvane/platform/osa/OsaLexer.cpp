#include "Orvane/platform/osa/OsaLexer.h"

#include "Orvane/platform/apps/ScriptFailure.h"
#include "Orvane/platform/apps/ScriptValue.h"

namespace {
ScriptFailure syntaxError(const QString& expected, const QString& found) {
    return {-2741, QStringLiteral("Expected %1 but found %2.").arg(expected, found)};
}

bool isWordStart(QChar c) {
    return c.isLetter() || c == u'_';
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == QChar(0x00A0);
}

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r';
}

class Lexer {
public:
    explicit Lexer(const QString& source)
        : s_(source) {}

    QList<OsaToken> run() {
        while (i_ < s_.size()) {
            const QChar c = s_[i_];
            if (isBlank(c)) {
                ++i_;
            } else if (isLineBreak(c)) {
                newline();
            } else if (c == u'-' && peek(1) == u'-') {
                lineComment();
            } else if (c == u'#') {
                lineComment();
            } else if (c == u'(' && peek(1) == u'*') {
                blockComment();
            } else if (c == QChar(0x00AC)) {
                continuation();
            } else if (c == u'"') {
                string();
            } else if (c == u'|') {
                pipeWord();
            } else if (c.isDigit()) {
                number();
            } else if (isWordStart(c)) {
                word();
            } else {
                symbol();
            }
        }
        push(OsaToken{OsaToken::Kind::end, {}, {}, 0, 0});
        return tokens_;
    }

private:
    QChar peek(qsizetype ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : QChar(); }

    void push(OsaToken token) { tokens_ << std::move(token); }

    void newline() {
        if (s_[i_] == u'\r' && peek(1) == u'\n')
            ++i_;
        ++i_;
        if (!tokens_.isEmpty() && tokens_.back().kind == OsaToken::Kind::newline)
            return;
        push(OsaToken{OsaToken::Kind::newline, QStringLiteral("\n"), {}, 0, 0});
    }

    void lineComment() {
        while (i_ < s_.size() && !isLineBreak(s_[i_]))
            ++i_;
    }

    void blockComment() {
        int depth = 0;
        while (i_ < s_.size()) {
            if (s_[i_] == u'(' && peek(1) == u'*') {
                ++depth;
                i_ += 2;
            } else if (s_[i_] == u'*' && peek(1) == u')') {
                i_ += 2;
                if (--depth == 0)
                    return;
            } else {
                ++i_;
            }
        }
        throw syntaxError(QStringLiteral("“*)”"), QStringLiteral("end of script"));
    }

    void continuation() {
        ++i_;
        while (i_ < s_.size() && isBlank(s_[i_]))
            ++i_;
        if (i_ >= s_.size() || !isLineBreak(s_[i_]))
            throw syntaxError(QStringLiteral("end of line"), QStringLiteral("“¬”"));
        if (s_[i_] == u'\r' && peek(1) == u'\n')
            ++i_;
        ++i_;
    }

    void string() {
        ++i_;
        QString value;
        while (true) {
            if (i_ >= s_.size())
                throw syntaxError(QStringLiteral("“\"”"), QStringLiteral("end of script"));
            const QChar c = s_[i_++];
            if (c == u'"')
                break;
            if (c != u'\\') {
                value += c; // a raw line break inside a string is kept
                continue;
            }
            const QChar e = i_ < s_.size() ? s_[i_++] : QChar();
            if (e == u'"' || e == u'\\')
                value += e;
            else if (e == u'n')
                value += u'\n';
            else if (e == u'r')
                value += u'\r';
            else if (e == u't')
                value += u'\t';
            else
                throw syntaxError(QStringLiteral("“\"”"), QStringLiteral("unknown token"));
        }
        push(OsaToken{OsaToken::Kind::string, value, {}, 0, 0});
    }

    void pipeWord() {
        const qsizetype start = ++i_;
        while (i_ < s_.size() && s_[i_] != u'|' && !isLineBreak(s_[i_]))
            ++i_;
        if (i_ >= s_.size() || s_[i_] != u'|')
            throw syntaxError(QStringLiteral("“|”"), QStringLiteral("end of line"));
        const QString name = s_.mid(start, i_ - start);
        ++i_;
        push(OsaToken{OsaToken::Kind::pipeWord, name, name.toLower(), 0, 0});
    }

    void number() {
        const qsizetype start = i_;
        bool real = false;
        while (i_ < s_.size() && s_[i_].isDigit())
            ++i_;
        if (i_ < s_.size() && s_[i_] == u'.' && !isWordStart(peek(1))) {
            real = true;
            ++i_;
            while (i_ < s_.size() && s_[i_].isDigit())
                ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == u'e' || s_[i_] == u'E')) {
            qsizetype j = i_ + 1;
            if (j < s_.size() && (s_[j] == u'+' || s_[j] == u'-'))
                ++j;
            if (j < s_.size() && s_[j].isDigit()) {
                real = true;
                i_ = j;
                while (i_ < s_.size() && s_[i_].isDigit())
                    ++i_;
            }
        }
        const QString text = s_.mid(start, i_ - start);
        OsaToken token{OsaToken::Kind::integer, text, {}, 0, 0};
        bool ok = false;
        const qint64 integer = real ? 0 : text.toLongLong(&ok);
        if (!real && ok && integer <= kScriptIntegerLimit) {
            token.integer = integer;
        } else {
            // integer literals beyond the language's range become reals
            token.kind = OsaToken::Kind::real;
            token.real = text.toDouble();
        }
        push(token);
    }

    void word() {
        const qsizetype start = i_;
        while (i_ < s_.size() && isWordChar(s_[i_]))
            ++i_;
        // isn't, doesn't (straight or curly apostrophe)
        if (i_ + 1 < s_.size() && (s_[i_] == u'\'' || s_[i_] == QChar(0x2019)) &&
            (s_[i_ + 1] == u't' || s_[i_ + 1] == u'T') &&
            (i_ + 2 >= s_.size() || !isWordChar(s_[i_ + 2]))) {
            i_ += 2;
        }
        QString text = s_.mid(start, i_ - start);
        QString lower = text.toLower();
        lower.replace(QChar(0x2019), u'\'');
        if (lower == u"the")
            return; // `the` is noise
        push(OsaToken{OsaToken::Kind::word, text, lower, 0, 0});
        // AppleScript's: the possessive is a word of its own
        if (i_ + 1 < s_.size() && (s_[i_] == u'\'' || s_[i_] == QChar(0x2019)) &&
            (s_[i_ + 1] == u's' || s_[i_ + 1] == u'S') &&
            (i_ + 2 >= s_.size() || !isWordChar(s_[i_ + 2]))) {
            push(OsaToken{OsaToken::Kind::word, s_.mid(i_, 2), QStringLiteral("'s"), 0, 0});
            i_ += 2;
        }
    }

    void symbol() {
        static const QStringList twoChar{QStringLiteral("<="), QStringLiteral(">=")};
        const QString two = s_.mid(i_, 2);
        if (twoChar.contains(two)) {
            i_ += 2;
            push(OsaToken{OsaToken::Kind::symbol, two, {}, 0, 0});
            return;
        }
        static const QString single = QStringLiteral("&,(){}=≠<>≤≥+-*/^÷:");
        const QChar c = s_[i_++];
        const auto kind = single.contains(c) ? OsaToken::Kind::symbol : OsaToken::Kind::unknown;
        push(OsaToken{kind, QString(c), {}, 0, 0});
    }

    const QString& s_;
    qsizetype i_ = 0;
    QList<OsaToken> tokens_;
};
} // namespace

QString OsaToken::description() const {
    switch (kind) {
    case Kind::newline:
        return QStringLiteral("end of line");
    case Kind::end:
        return QStringLiteral("end of script");
    case Kind::unknown:
        return QStringLiteral("unknown token");
    case Kind::string:
        return QStringLiteral("“%1”").arg(scriptStringLiteral(text));
    case Kind::pipeWord:
        return QStringLiteral("“|%1|”").arg(text);
    default:
        return QStringLiteral("“%1”").arg(text);
    }
}

QList<OsaToken> tokenizeScript(const QString& source) {
    return Lexer(source).run();
}
