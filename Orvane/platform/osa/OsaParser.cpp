#include "Orvane/platform/osa/OsaParser.h"

#include "Orvane/platform/apps/ScriptFailure.h"

#include <QSet>

namespace {
using Kind = OsaToken::Kind;

// Words that can never name a variable.
const QSet<QString>& reservedWords() {
    static const QSet<QString> words{
        "about",    "above",    "after",    "against",     "and",    "apart",     "around",
        "as",       "aside",    "at",       "back",        "before", "beginning", "behind",
        "below",    "beneath",  "beside",   "between",     "but",    "by",        "considering",
        "contain",  "contains", "continue", "copy",        "div",    "does",      "doesn't",
        "eighth",   "else",     "end",      "equal",       "equals", "error",     "every",
        "exit",     "false",    "fifth",    "first",       "for",    "fourth",    "from",
        "front",    "get",      "given",    "global",      "if",     "ignoring",  "in",
        "instead",  "into",     "is",       "isn't",       "it",     "its",       "last",
        "local",    "me",       "middle",   "mod",         "my",     "ninth",     "not",
        "of",       "on",       "onto",     "or",          "out",    "over",      "prop",
        "property", "put",      "ref",      "reference",   "repeat", "return",    "returning",
        "script",   "second",   "set",      "seventh",     "since",  "sixth",     "some",
        "tell",     "tenth",    "that",     "then",        "third",  "through",   "thru",
        "timeout",  "times",    "to",       "transaction", "true",   "try",       "until",
        "where",    "while",    "whose",    "with",        "without"};
    return words;
}

constexpr int kMaxDepth = 200;

class Parser {
public:
    Parser(QList<OsaToken> tokens,
           const std::function<const ScriptingDictionary*(const QString&)>& dictionaryFor)
        : t_(std::move(tokens))
        , dictionaryFor_(dictionaryFor) {}

    OsaScript script() {
        OsaScript script;
        script.body = blockUntil({});
        if (peek().kind != Kind::end)
            throw expected(QStringLiteral("end of script"));
        script.variables = variables_;
        return script;
    }

private:
    // ----- tokens
    const OsaToken& peek(qsizetype ahead = 0) const {
        return t_[std::min(pos_ + ahead, t_.size() - 1)];
    }
    const OsaToken& advance() {
        const OsaToken& token = peek();
        if (pos_ < t_.size() - 1)
            ++pos_;
        return token;
    }
    bool isWord(QStringView word, qsizetype ahead = 0) const { return peek(ahead).isWord(word); }
    bool acceptWord(QStringView word) {
        if (!isWord(word))
            return false;
        advance();
        return true;
    }
    // Accepts a sequence of words only when all of them follow.
    bool acceptWords(std::initializer_list<QStringView> words) {
        qsizetype i = 0;
        for (QStringView word : words) {
            if (!isWord(word, i++))
                return false;
        }
        pos_ += qsizetype(words.size());
        return true;
    }
    bool acceptSymbol(QStringView symbol) {
        if (!peek().isSymbol(symbol))
            return false;
        advance();
        return true;
    }
    void expectWord(QStringView word) {
        if (!acceptWord(word))
            throw expected(QStringLiteral("“%1”").arg(word));
    }
    void expectSymbol(QStringView symbol) {
        if (!acceptSymbol(symbol))
            throw expected(QStringLiteral("“%1”").arg(symbol));
    }
    ScriptFailure expected(const QString& what) const {
        return {-2741, QStringLiteral("Expected %1 but found %2.").arg(what, peek().description())};
    }
    bool atLineEnd() const { return peek().kind == Kind::newline || peek().kind == Kind::end; }
    void skipNewlines() {
        while (peek().kind == Kind::newline)
            advance();
    }
    QStringList upcomingWords() const {
        QStringList words;
        for (qsizetype i = 0; i < 4 && peek(i).kind == Kind::word; ++i)
            words << peek(i).lower;
        return words;
    }
    const ScriptingDictionary* dictionary() const {
        return dictionaries_.empty() ? nullptr : dictionaries_.back();
    }
    ScriptingDictionary::Match matchTerm() const {
        if (!dictionary() || peek().kind != Kind::word)
            return {};
        return dictionary()->match(upcomingWords());
    }

    struct DepthGuard {
        explicit DepthGuard(Parser& parser)
            : parser(parser) {
            if (++parser.depth_ > kMaxDepth)
                throw ScriptFailure{-2741, QStringLiteral("The script is nested too deeply.")};
        }
        ~DepthGuard() { --parser.depth_; }
        Parser& parser;
    };

    // ----- statements
    OsaBlock blockUntil(const QSet<QString>& terminators) {
        OsaBlock block;
        while (true) {
            skipNewlines();
            if (peek().kind == Kind::end) {
                if (!terminators.isEmpty())
                    throw expected(QStringLiteral("“end”"));
                return block;
            }
            if (peek().kind == Kind::word && terminators.contains(peek().lower))
                return block;
            block.push_back(statement());
            endOfStatement();
        }
    }

    void endOfStatement() {
        if (atLineEnd())
            return;
        // `do shell script "x"`: a word that is no command, followed by its parameters
        if (lastVariableToken_ == pos_ - 1 &&
            (peek().kind == Kind::word || peek().kind == Kind::string ||
             peek().kind == Kind::integer || peek().kind == Kind::real)) {
            QStringList words{t_[pos_ - 1].text};
            for (qsizetype i = 0; peek(i).kind == Kind::word; ++i)
                words << peek(i).text;
            throw ScriptFailure{-2741,
                                QStringLiteral("Unknown command “%1”.").arg(words.join(u' '))};
        }
        throw expected(QStringLiteral("end of line"));
    }

    std::unique_ptr<OsaStatement> make(OsaStatement::Kind kind) {
        auto statement = std::make_unique<OsaStatement>();
        statement->kind = kind;
        return statement;
    }

    void endBlock(QStringView keyword) {
        if (!acceptWord(u"end"))
            throw expected(QStringLiteral("“end”"));
        if (peek().kind == Kind::word && !atLineEnd()) {
            if (!acceptWord(keyword))
                throw expected(QStringLiteral("“end %1”").arg(keyword));
        }
    }

    std::unique_ptr<OsaStatement> statement() {
        DepthGuard guard(*this);
        const OsaToken& token = peek();
        if (token.kind == Kind::word) {
            const QString& w = token.lower;
            if (w == u"set")
                return setStatement();
            if (w == u"return")
                return returnStatement();
            if (w == u"exit")
                return exitStatement();
            if (w == u"error")
                return errorStatement();
            if (w == u"tell")
                return tellStatement();
            if (w == u"if")
                return ifStatement();
            if (w == u"repeat")
                return repeatStatement();
            if (w == u"try")
                return tryStatement();
            if (w == u"considering" || w == u"ignoring")
                return consideringStatement();
            if (w == u"on" || w == u"to" || w == u"script" || w == u"property" || w == u"global" ||
                w == u"local") {
                // handlers, script objects and declarations do not exist in this language
                throw expected(QStringLiteral("statement"));
            }
        }
        auto statement = make(OsaStatement::Kind::expression);
        statement->a = expression();
        return statement;
    }

    std::unique_ptr<OsaStatement> setStatement() {
        advance();
        auto statement = make(OsaStatement::Kind::set);
        statement->a = primary();
        const auto k = statement->a->kind;
        if (k != OsaExpr::Kind::variable && k != OsaExpr::Kind::specifier &&
            k != OsaExpr::Kind::delimiters)
            throw expected(QStringLiteral("variable name or reference"));
        expectWord(u"to");
        statement->b = expression();
        return statement;
    }

    std::unique_ptr<OsaStatement> returnStatement() {
        advance();
        auto statement = make(OsaStatement::Kind::returnValue);
        if (!atLineEnd() && !isWord(u"else"))
            statement->a = expression();
        return statement;
    }

    std::unique_ptr<OsaStatement> exitStatement() {
        advance();
        acceptWord(u"repeat");
        if (loopDepth_ == 0)
            throw ScriptFailure{-2741, QStringLiteral("“exit” is only allowed inside a repeat.")};
        return make(OsaStatement::Kind::exitRepeat);
    }

    std::unique_ptr<OsaStatement> errorStatement() {
        advance();
        auto statement = make(OsaStatement::Kind::raise);
        const bool numberClause = isWord(u"number") && !isWord(u"of", 1);
        if (!atLineEnd() && !numberClause)
            statement->a = expression();
        if (acceptWord(u"number"))
            statement->b = expression();
        return statement;
    }

    std::unique_ptr<OsaStatement> tellStatement() {
        advance();
        auto statement = make(OsaStatement::Kind::tell);
        statement->a = expression();
        dictionaries_.push_back(dictionaryOfTarget(*statement->a));
        struct Pop {
            std::vector<const ScriptingDictionary*>& stack;
            ~Pop() { stack.pop_back(); }
        } pop{dictionaries_};
        if (acceptWord(u"to")) {
            statement->body.push_back(this->statement());
            return statement;
        }
        if (!atLineEnd())
            throw expected(QStringLiteral("end of line"));
        statement->body = blockUntil({QStringLiteral("end")});
        endBlock(u"tell");
        return statement;
    }

    // `tell application "X"` brings X's terms; other targets keep the current ones.
    const ScriptingDictionary* dictionaryOfTarget(const OsaExpr& target) const {
        if (target.kind == OsaExpr::Kind::specifier &&
            target.specifierKey == OsaExpr::SpecifierKey::application) {
            if (target.key->kind == OsaExpr::Kind::literal &&
                target.key->value.type() == ScriptValue::Type::text) {
                return dictionaryFor_(target.key->value.textValue());
            }
            return &ScriptingDictionary::anyApplication();
        }
        return dictionary();
    }

    std::unique_ptr<OsaStatement> ifStatement() {
        advance();
        auto statement = make(OsaStatement::Kind::ifChain);
        OsaExprPtr condition = expression();
        const bool then = acceptWord(u"then");
        if (!atLineEnd()) {
            if (!then)
                throw expected(QStringLiteral("“then”"));
            OsaBlock body;
            body.push_back(this->statement());
            statement->branches.emplace_back(std::move(condition), std::move(body));
            return statement;
        }
        const QSet<QString> stops{QStringLiteral("else"), QStringLiteral("end")};
        statement->branches.emplace_back(std::move(condition), blockUntil(stops));
        while (acceptWord(u"else")) {
            if (acceptWord(u"if")) {
                OsaExprPtr next = expression();
                acceptWord(u"then");
                if (!atLineEnd())
                    throw expected(QStringLiteral("end of line"));
                statement->branches.emplace_back(std::move(next), blockUntil(stops));
                continue;
            }
            if (!atLineEnd())
                throw expected(QStringLiteral("end of line"));
            statement->branches.emplace_back(nullptr, blockUntil({QStringLiteral("end")}));
            break;
        }
        endBlock(u"if");
        return statement;
    }

    QString loopVariable() {
        const OsaToken& token = peek();
        if ((token.kind != Kind::word || reservedWords().contains(token.lower)) &&
            token.kind != Kind::pipeWord) {
            throw expected(QStringLiteral("variable name"));
        }
        advance();
        return token.lower;
    }

    std::unique_ptr<OsaStatement> repeatStatement() {
        advance();
        std::unique_ptr<OsaStatement> statement;
        if (acceptWord(u"with")) {
            const QString variable = loopVariable();
            if (acceptWord(u"from")) {
                statement = make(OsaStatement::Kind::repeatRange);
                statement->a = expression();
                expectWord(u"to");
                statement->b = expression();
                if (acceptWord(u"by"))
                    statement->c = expression();
            } else if (acceptWord(u"in")) {
                statement = make(OsaStatement::Kind::repeatIn);
                statement->a = expression();
            } else {
                throw expected(QStringLiteral("“from” or “in”"));
            }
            statement->variable = variable;
            statement->variableSlot = slot(variable);
        } else if (acceptWord(u"while")) {
            statement = make(OsaStatement::Kind::repeatWhile);
            statement->a = expression();
        } else if (acceptWord(u"until")) {
            statement = make(OsaStatement::Kind::repeatUntil);
            statement->a = expression();
        } else if (atLineEnd()) {
            statement = make(OsaStatement::Kind::repeatForever);
        } else {
            statement = make(OsaStatement::Kind::repeatTimes);
            statement->a = expression();
            expectWord(u"times");
        }
        if (!atLineEnd())
            throw expected(QStringLiteral("end of line"));
        ++loopDepth_;
        statement->body = blockUntil({QStringLiteral("end")});
        --loopDepth_;
        endBlock(u"repeat");
        return statement;
    }

    std::unique_ptr<OsaStatement> tryStatement() {
        advance();
        if (!atLineEnd())
            throw expected(QStringLiteral("end of line"));
        auto statement = make(OsaStatement::Kind::tryBlock);
        const QSet<QString> stops{QStringLiteral("on"), QStringLiteral("end")};
        statement->body = blockUntil(stops);
        if (acceptWord(u"on")) {
            expectWord(u"error");
            statement->hasHandler = true;
            if (!atLineEnd() && !isWord(u"number")) {
                statement->variable = loopVariable();
                statement->variableSlot = slot(statement->variable);
            }
            if (acceptWord(u"number")) {
                const bool negative = acceptSymbol(u"-");
                if (peek().kind == Kind::integer) {
                    statement->numberFilter = negative ? -advance().integer : advance().integer;
                } else if (!negative) {
                    statement->numberVariable = loopVariable();
                    statement->numberVariableSlot = slot(statement->numberVariable);
                } else {
                    throw expected(QStringLiteral("number"));
                }
            }
            if (!atLineEnd())
                throw expected(QStringLiteral("end of line"));
            statement->handler = blockUntil({QStringLiteral("end")});
        }
        endBlock(u"try");
        return statement;
    }

    std::unique_ptr<OsaStatement> consideringStatement() {
        const bool considering = advance().lower == u"considering";
        auto statement = make(OsaStatement::Kind::considering);
        do {
            if (!acceptWord(u"case"))
                throw expected(QStringLiteral("“case”"));
        } while (acceptSymbol(u",") || acceptWord(u"and"));
        statement->considerCase = considering;
        if (!atLineEnd())
            throw expected(QStringLiteral("end of line"));
        statement->body = blockUntil({QStringLiteral("end")});
        endBlock(considering ? u"considering" : u"ignoring");
        return statement;
    }

    // ----- expressions
    static OsaExprPtr node(OsaExpr::Kind kind) {
        auto expr = std::make_unique<OsaExpr>();
        expr->kind = kind;
        return expr;
    }
    static OsaExprPtr binary(OsaExpr::Kind kind, OsaExprPtr left, OsaExprPtr right) {
        auto expr = node(kind);
        expr->operands.push_back(std::move(left));
        expr->operands.push_back(std::move(right));
        return expr;
    }
    static OsaExprPtr literal(ScriptValue value) {
        auto expr = node(OsaExpr::Kind::literal);
        expr->value = std::move(value);
        return expr;
    }

    OsaExprPtr expression() {
        DepthGuard guard(*this);
        OsaExprPtr left = andExpression();
        while (acceptWord(u"or"))
            left = binary(OsaExpr::Kind::logicalOr, std::move(left), andExpression());
        return left;
    }

    OsaExprPtr andExpression() {
        OsaExprPtr left = notExpression();
        while (acceptWord(u"and"))
            left = binary(OsaExpr::Kind::logicalAnd, std::move(left), notExpression());
        return left;
    }

    OsaExprPtr notExpression() {
        if (acceptWord(u"not")) {
            DepthGuard guard(*this);
            auto expr = node(OsaExpr::Kind::logicalNot);
            expr->operands.push_back(notExpression());
            return expr;
        }
        return equality();
    }

    std::optional<ComparisonOp> equalityOp() {
        if (acceptSymbol(u"=") || acceptWords({u"is", u"equal", u"to"}) || acceptWord(u"equals") ||
            acceptWords({u"equal", u"to"}))
            return ComparisonOp::equal;
        if (acceptSymbol(u"≠") || acceptWords({u"is", u"not", u"equal", u"to"}) ||
            acceptWords({u"isn't", u"equal", u"to"}) || acceptWords({u"does", u"not", u"equal"}) ||
            acceptWords({u"doesn't", u"equal"}) || acceptWords({u"is", u"not"}) ||
            acceptWord(u"isn't"))
            return ComparisonOp::notEqual;
        if (acceptWord(u"is"))
            return ComparisonOp::equal;
        return std::nullopt;
    }

    std::optional<ComparisonOp> orderingOp() {
        using Op = ComparisonOp;
        struct Phrase {
            std::initializer_list<QStringView> words;
            Op op;
        };
        // longest first
        static const Phrase phrases[] = {
            {{u"is", u"greater", u"than", u"or", u"equal", u"to"}, Op::greaterOrEqual},
            {{u"is", u"less", u"than", u"or", u"equal", u"to"}, Op::lessOrEqual},
            {{u"greater", u"than", u"or", u"equal", u"to"}, Op::greaterOrEqual},
            {{u"less", u"than", u"or", u"equal", u"to"}, Op::lessOrEqual},
            {{u"is", u"not", u"greater", u"than"}, Op::lessOrEqual},
            {{u"is", u"not", u"less", u"than"}, Op::greaterOrEqual},
            {{u"isn't", u"greater", u"than"}, Op::lessOrEqual},
            {{u"isn't", u"less", u"than"}, Op::greaterOrEqual},
            {{u"is", u"not", u"contained", u"by"}, Op::notIn},
            {{u"is", u"greater", u"than"}, Op::greater},
            {{u"is", u"less", u"than"}, Op::less},
            {{u"is", u"contained", u"by"}, Op::isIn},
            {{u"does", u"not", u"contain"}, Op::notContains},
            {{u"is", u"not", u"in"}, Op::notIn},
            {{u"greater", u"than"}, Op::greater},
            {{u"less", u"than"}, Op::less},
            {{u"comes", u"before"}, Op::less},
            {{u"comes", u"after"}, Op::greater},
            {{u"doesn't", u"contain"}, Op::notContains},
            {{u"starts", u"with"}, Op::startsWith},
            {{u"start", u"with"}, Op::startsWith},
            {{u"begins", u"with"}, Op::startsWith},
            {{u"begin", u"with"}, Op::startsWith},
            {{u"ends", u"with"}, Op::endsWith},
            {{u"end", u"with"}, Op::endsWith},
            {{u"isn't", u"in"}, Op::notIn},
            {{u"is", u"in"}, Op::isIn},
            {{u"contains"}, Op::contains},
            {{u"contain"}, Op::contains},
        };
        if (peek().kind == Kind::symbol) {
            static const std::pair<QStringView, Op> symbols[] = {
                {u"<", Op::less},         {u">", Op::greater},        {u"≤", Op::lessOrEqual},
                {u"<=", Op::lessOrEqual}, {u"≥", Op::greaterOrEqual}, {u">=", Op::greaterOrEqual}};
            for (const auto& [symbol, op] : symbols) {
                if (acceptSymbol(symbol))
                    return op;
            }
            return std::nullopt;
        }
        for (const Phrase& phrase : phrases) {
            if (acceptWords(phrase.words))
                return phrase.op;
        }
        return std::nullopt;
    }

    OsaExprPtr equality() {
        OsaExprPtr left = comparison();
        if (const auto op = equalityOp()) {
            auto expr = binary(OsaExpr::Kind::compare, std::move(left), comparison());
            expr->compareOp = *op;
            return expr;
        }
        return left;
    }

    OsaExprPtr comparison() {
        OsaExprPtr left = coercion();
        if (const auto op = orderingOp()) {
            auto expr = binary(OsaExpr::Kind::compare, std::move(left), coercion());
            expr->compareOp = *op;
            return expr;
        }
        return left;
    }

    OsaExprPtr coercion() {
        OsaExprPtr value = concatenation();
        while (acceptWord(u"as")) {
            QStringList words = upcomingWords();
            std::optional<ScriptClass> cls;
            if (words.size() >= 2 && words[0] == u"unicode" && words[1] == u"text") {
                pos_ += 2;
                cls = ScriptClass::text;
            } else if (!words.isEmpty()) {
                cls = scriptClassNamed(words[0]);
                if (cls)
                    advance();
            }
            if (!cls)
                throw expected(QStringLiteral("class name"));
            auto expr = node(OsaExpr::Kind::coerce);
            expr->coerceClass = *cls;
            expr->operands.push_back(std::move(value));
            value = std::move(expr);
            // `as` takes one class name: `x as text & "a"` is `(x as text) & "a"`
            while (acceptSymbol(u"&"))
                value = binary(OsaExpr::Kind::concatenate, std::move(value), additive());
        }
        return value;
    }

    OsaExprPtr concatenation() {
        OsaExprPtr left = additive();
        while (acceptSymbol(u"&"))
            left = binary(OsaExpr::Kind::concatenate, std::move(left), additive());
        return left;
    }

    OsaExprPtr arithmetic(QChar op, OsaExprPtr left, OsaExprPtr right) {
        auto expr = binary(OsaExpr::Kind::arithmetic, std::move(left), std::move(right));
        expr->arithmeticOp = op;
        return expr;
    }

    OsaExprPtr additive() {
        OsaExprPtr left = multiplicative();
        while (true) {
            if (acceptSymbol(u"+"))
                left = arithmetic(u'+', std::move(left), multiplicative());
            else if (acceptSymbol(u"-"))
                left = arithmetic(u'-', std::move(left), multiplicative());
            else
                return left;
        }
    }

    OsaExprPtr multiplicative() {
        OsaExprPtr left = power();
        while (true) {
            if (acceptSymbol(u"*"))
                left = arithmetic(u'*', std::move(left), power());
            else if (acceptSymbol(u"/") || acceptSymbol(u"÷"))
                left = arithmetic(u'/', std::move(left), power());
            else if (acceptWord(u"div"))
                left = arithmetic(u'd', std::move(left), power());
            else if (acceptWord(u"mod"))
                left = arithmetic(u'm', std::move(left), power());
            else
                return left;
        }
    }

    OsaExprPtr power() {
        OsaExprPtr base = unary();
        if (acceptSymbol(u"^")) {
            DepthGuard guard(*this);
            return arithmetic(u'^', std::move(base), power());
        }
        return base;
    }

    OsaExprPtr unary() {
        if (acceptSymbol(u"-")) {
            DepthGuard guard(*this);
            auto expr = node(OsaExpr::Kind::negate);
            expr->operands.push_back(unary());
            return expr;
        }
        acceptSymbol(u"+");
        return postfix();
    }

    OsaExprPtr postfix() {
        OsaExprPtr base = primary();
        if (acceptWord(u"whose") || acceptWord(u"where")) {
            // the test runs to the end of the enclosing expression
            auto expr = node(OsaExpr::Kind::filter);
            expr->operands.push_back(std::move(base));
            expr->operands.push_back(expression());
            return expr;
        }
        return base;
    }

    // Whether the next token can begin a command's direct parameter.
    bool startsParameter() const {
        const OsaToken& token = peek();
        switch (token.kind) {
        case Kind::string:
        case Kind::integer:
        case Kind::real:
        case Kind::pipeWord:
            return true;
        case Kind::symbol:
            return token.text == u"(" || token.text == u"{" || token.text == u"-";
        case Kind::word: {
            static const QSet<QString> starters{
                "true",  "false", "missing", "every",     "first",       "last", "item",
                "items", "not",   "end",     "beginning", "application", "app"};
            return !reservedWords().contains(token.lower) || starters.contains(token.lower);
        }
        default:
            return false;
        }
    }

    OsaExprPtr specifier(OsaExpr::SpecifierKey key, QString term = {}) {
        auto expr = node(OsaExpr::Kind::specifier);
        expr->specifierKey = key;
        expr->term = std::move(term);
        return expr;
    }

    // val = literal | variable | "(" expr ")" | - number
    OsaExprPtr keyValue() {
        const OsaToken& token = peek();
        if (token.kind == Kind::string || token.kind == Kind::integer || token.kind == Kind::real ||
            token.isSymbol(u"(") || token.isSymbol(u"-") || token.kind == Kind::pipeWord) {
            return unaryKey();
        }
        if (token.kind == Kind::word && !reservedWords().contains(token.lower) &&
            matchTerm().kind == ScriptingDictionary::TermKind::none) {
            return unaryKey();
        }
        throw expected(QStringLiteral("expression"));
    }

    OsaExprPtr unaryKey() {
        if (acceptSymbol(u"-")) {
            auto expr = node(OsaExpr::Kind::negate);
            expr->operands.push_back(unaryKey());
            return expr;
        }
        return primary();
    }

    // `of <container>`
    OsaExprPtr withContainer(OsaExprPtr ref, bool required) {
        if (acceptWord(u"of") || acceptWord(u"in")) {
            DepthGuard guard(*this);
            ref->container = primary();
        } else if (required) {
            throw expected(QStringLiteral("“of”"));
        }
        return ref;
    }

    OsaExprPtr classSpecifier(const QString& cls) {
        if (acceptWord(u"id")) {
            auto ref = specifier(OsaExpr::SpecifierKey::id, cls);
            ref->key = keyValue();
            return withContainer(std::move(ref), false);
        }
        auto ref = specifier(OsaExpr::SpecifierKey::indexOrName, cls);
        ref->key = keyValue();
        return withContainer(std::move(ref), false);
    }

    QString classAfter(QStringView keyword) {
        if (acceptWord(u"item") || acceptWord(u"items"))
            return QStringLiteral("item");
        const auto match = matchTerm();
        if (match.kind != ScriptingDictionary::TermKind::className &&
            match.kind != ScriptingDictionary::TermKind::plural) {
            throw expected(QStringLiteral("class name after “%1”").arg(keyword));
        }
        pos_ += match.words;
        return match.term;
    }

    OsaExprPtr command(const QString& name) {
        auto expr = node(OsaExpr::Kind::command);
        expr->name = name;
        if (startsParameter()) {
            DepthGuard guard(*this);
            expr->operands.push_back(unary());
        }
        return expr;
    }

    OsaExprPtr primary() {
        DepthGuard guard(*this);
        const OsaToken& token = peek();
        switch (token.kind) {
        case Kind::string:
            advance();
            return literal(ScriptValue::text(token.text));
        case Kind::integer:
            advance();
            return literal(ScriptValue::integer(token.integer));
        case Kind::real:
            advance();
            return literal(ScriptValue::real(token.real));
        case Kind::pipeWord:
            return variable();
        case Kind::symbol:
            if (acceptSymbol(u"(")) {
                OsaExprPtr inner = expression();
                expectSymbol(u")");
                return inner;
            }
            if (acceptSymbol(u"{"))
                return listLiteral();
            throw expected(QStringLiteral("expression"));
        case Kind::word:
            return wordPrimary();
        default:
            throw expected(QStringLiteral("expression"));
        }
    }

    OsaExprPtr listLiteral() {
        auto list = node(OsaExpr::Kind::list);
        if (acceptSymbol(u"}"))
            return list;
        do {
            list->operands.push_back(expression());
        } while (acceptSymbol(u","));
        if (!acceptSymbol(u"}"))
            throw expected(QStringLiteral("“,” or “}”"));
        return list;
    }

    OsaExprPtr variable() {
        lastVariableToken_ = pos_;
        auto expr = node(OsaExpr::Kind::variable);
        expr->name = advance().lower;
        expr->slot = slot(expr->name);
        return expr;
    }

    OsaExprPtr wordPrimary() {
        const QString w = peek().lower;
        if (w == u"true" || w == u"false") {
            advance();
            return literal(ScriptValue::boolean(w == u"true"));
        }
        if (acceptWords({u"missing", u"value"}))
            return literal(ScriptValue::missingValue());
        if (w == u"not") {
            advance();
            auto expr = node(OsaExpr::Kind::logicalNot);
            expr->operands.push_back(unary());
            return expr;
        }
        if (OsaExprPtr text = textItemTerm())
            return text;
        if (acceptWord(u"every"))
            return withContainer(specifier(OsaExpr::SpecifierKey::every, classAfter(u"every")),
                                 false);
        if (w == u"first" || w == u"last") {
            advance();
            const QString cls = classAfter(w);
            return withContainer(specifier(w == u"first" ? OsaExpr::SpecifierKey::first
                                                         : OsaExpr::SpecifierKey::last,
                                           cls),
                                 false);
        }
        if (acceptWord(u"item")) {
            auto ref = specifier(OsaExpr::SpecifierKey::item, QStringLiteral("item"));
            ref->key = keyValue();
            return withContainer(std::move(ref), true);
        }
        if (acceptWord(u"items"))
            return withContainer(specifier(OsaExpr::SpecifierKey::every, QStringLiteral("item")),
                                 true);
        if ((w == u"number" || w == u"length") && isWord(u"of", 1)) {
            advance();
            return withContainer(specifier(OsaExpr::SpecifierKey::count, w), true);
        }
        if ((w == u"end" || w == u"beginning") && isWord(u"of", 1)) {
            advance();
            return withContainer(specifier(w == u"end" ? OsaExpr::SpecifierKey::end
                                                       : OsaExpr::SpecifierKey::beginning,
                                           w),
                                 true);
        }
        if (w == u"application" || w == u"app") {
            advance();
            auto ref = specifier(OsaExpr::SpecifierKey::application, QStringLiteral("application"));
            ref->key = keyValue();
            return ref;
        }
        if (w == u"count" && !matchTerm().words) {
            advance();
            acceptWord(u"of");
            auto expr = node(OsaExpr::Kind::count);
            expr->operands.push_back(unary());
            return expr;
        }
        if (w == u"exists" && !matchTerm().words) {
            advance();
            auto expr = node(OsaExpr::Kind::exists);
            expr->operands.push_back(unary());
            return expr;
        }
        if (w == u"get") {
            advance();
            return expression();
        }
        if (const auto match = matchTerm(); match.words > 0)
            return term(match);
        if ((w == u"activate" || w == u"close" || w == u"delay")) {
            advance();
            return command(w);
        }
        static const QHash<QString, QString> constants{
            {"return", "\r"}, {"linefeed", "\n"}, {"tab", "\t"}, {"space", " "}, {"quote", "\""}};
        if (const auto it = constants.constFind(w); it != constants.constEnd()) {
            advance();
            return literal(ScriptValue::text(*it));
        }
        if (reservedWords().contains(w))
            throw expected(QStringLiteral("expression"));
        return variable();
    }

    // `AppleScript's text item delimiters` (also `text item delimiters of AppleScript`),
    // `text items of x`, `every text item of x` and `text item k of x`; none when the words
    // that follow are none of these.
    OsaExprPtr textItemTerm() {
        if (isWord(u"applescript") && isWord(u"'s", 1)) {
            pos_ += 2;
            if (!acceptWords({u"text", u"item", u"delimiters"}))
                throw expected(QStringLiteral("“text item delimiters”"));
            return node(OsaExpr::Kind::delimiters);
        }
        if (acceptWords({u"text", u"item", u"delimiters"})) {
            if (!acceptWords({u"of", u"applescript"}))
                throw expected(QStringLiteral("“of AppleScript”"));
            return node(OsaExpr::Kind::delimiters);
        }
        OsaExprPtr key;
        if (!acceptWords({u"text", u"items"}) && !acceptWords({u"every", u"text", u"item"})) {
            if (!acceptWords({u"text", u"item"}))
                return nullptr;
            key = keyValue();
        }
        auto items = node(OsaExpr::Kind::textItems);
        items->key = std::move(key);
        if (!acceptWord(u"of") && !acceptWord(u"in"))
            throw expected(QStringLiteral("“of”"));
        DepthGuard guard(*this);
        items->operands.push_back(primary());
        return items;
    }

    OsaExprPtr term(const ScriptingDictionary::Match& match) {
        pos_ += match.words;
        switch (match.kind) {
        case ScriptingDictionary::TermKind::className:
            return classSpecifier(match.term);
        case ScriptingDictionary::TermKind::plural:
            return withContainer(specifier(OsaExpr::SpecifierKey::every, match.term), false);
        case ScriptingDictionary::TermKind::property:
            return withContainer(specifier(OsaExpr::SpecifierKey::property, match.term), false);
        case ScriptingDictionary::TermKind::command:
            return command(match.term);
        case ScriptingDictionary::TermKind::none:
            break;
        }
        throw expected(QStringLiteral("expression"));
    }

    int slot(const QString& name) {
        const auto it = slots_.constFind(name);
        if (it != slots_.constEnd())
            return *it;
        slots_.insert(name, int(variables_.size()));
        variables_ << name;
        return int(variables_.size()) - 1;
    }

    QList<OsaToken> t_;
    qsizetype pos_ = 0;
    QHash<QString, int> slots_;
    QStringList variables_;
    const std::function<const ScriptingDictionary*(const QString&)>& dictionaryFor_;
    std::vector<const ScriptingDictionary*> dictionaries_;
    qsizetype lastVariableToken_ = -1;
    int depth_ = 0;
    int loopDepth_ = 0;
};
} // namespace

OsaScript
parseScript(const QString& source,
            const std::function<const ScriptingDictionary*(const QString&)>& dictionaryFor) {
    return Parser(tokenizeScript(source), dictionaryFor).script();
}
