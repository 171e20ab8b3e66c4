// The pure pieces the providers share: the integer rule of listing answers, close answer words,
// and the literals every value is written as in a script.
#include "Orvane/providers/ListingAnswer.h"
#include "Orvane/providers/ScriptTemplate.h"
#include "Orvane/providers/TabCloseResult.h"

#include "CloseResultText.h"

#include <QtTest>

class TestProviderParts : public QObject {
    Q_OBJECT
private slots:
    void integerRule_data();
    void integerRule();
    void linesAndFields();
    void escapedFields_data();
    void escapedFields();
    void closeAnswers_data();
    void closeAnswers();
    void stringLiterals_data();
    void stringLiterals();
    void templateFillsEveryHole();
};

void TestProviderParts::integerRule_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << "42" << true << qint64(42);
    QTest::newRow("plus") << "+7" << true << qint64(7);
    QTest::newRow("minus") << "-3" << true << qint64(-3);
    QTest::newRow("leading zeros") << "007" << true << qint64(7);
    QTest::newRow("max") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
    QTest::newRow("min") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
    QTest::newRow("overflow") << "9223372036854775808" << false << qint64(0);
    QTest::newRow("underflow") << "-9223372036854775809" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("sign only") << "-" << false << qint64(0);
    QTest::newRow("space") << " 5" << false << qint64(0);
    QTest::newRow("trailing space") << "5 " << false << qint64(0);
    QTest::newRow("real") << "1.0" << false << qint64(0);
    QTest::newRow("letters") << "12a" << false << qint64(0);
    QTest::newRow("arabic-indic digits") << "\u0661\u0662" << false << qint64(0);
    QTest::newRow("double sign") << "+-1" << false << qint64(0);
}

void TestProviderParts::integerRule() {
    QFETCH(QString, field);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    const auto strict = ListingAnswer::strictInteger(field);
    QCOMPARE(strict.has_value(), valid);
    QCOMPARE(ListingAnswer::integer(field), value);
}

void TestProviderParts::linesAndFields() {
    const auto lines = ListingAnswer::lines("1||2||a||||b\n\n\n3||||\n");
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringList({"1", "2", "a", "", "b"}));
    QCOMPARE(lines[1], QStringList({"3", "", ""}));
    QVERIFY(ListingAnswer::lines("").isEmpty());
}

// Fields as the listing scripts escape them: "\\" "\|" "\n"; only an unescaped "||" separates.
void TestProviderParts::escapedFields_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("escaped bars") << "a\\|\\|||b" << QStringList{"a||", "b"};
    QTest::newRow("escaped backslash before a separator") << "a\\\\||b" << QStringList{"a\\", "b"};
    QTest::newRow("escaped line feed") << "a\\nb||c" << QStringList{"a\nb", "c"};
    QTest::newRow("escaped bar, then a separator") << "\\|||x" << QStringList{"|", "x"};
    QTest::newRow("escaped n is not a line feed") << "\\\\n" << QStringList{"\\n"};
    QTest::newRow("lone bar") << "a|b" << QStringList{"a|b"};
    QTest::newRow("three bars") << "a|||b" << QStringList{"a", "|b"};
    QTest::newRow("backslash at the end") << "a||b\\" << QStringList{"a", "b\\"};
}

void TestProviderParts::escapedFields() {
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    const QList<QStringList> expected{fields};
    QCOMPARE(ListingAnswer::lines(line + "\n"), expected);
}

void TestProviderParts::closeAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<TabCloseResult>("expected");
    using V = TabCloseVerification;
    QTest::newRow("OK") << "OK" << TabCloseResult::closed(V::urlMatch);
    QTest::newRow("OK padded") << "  OK\r\n" << TabCloseResult::closed(V::urlMatch);
    QTest::newRow("OK_NATIVE") << "OK_NATIVE" << TabCloseResult::closed(V::nativeId);
    QTest::newRow("OK_MOVED") << "OK_MOVED\n" << TabCloseResult::closed(V::urlMatchMoved);
    QTest::newRow("GONE") << "GONE" << TabCloseResult::tabNotFound();
    QTest::newRow("NOT_FOUND") << "NOT_FOUND" << TabCloseResult::tabNotFound();
    QTest::newRow("CHANGED") << "CHANGED" << TabCloseResult::tabMoved();
    QTest::newRow("AMBIGUOUS") << "AMBIGUOUS" << TabCloseResult::tabMoved();
    QTest::newRow("NOT_RUNNING") << "NOT_RUNNING" << TabCloseResult::browserNotRunning();
    QTest::newRow("lower case") << "ok" << TabCloseResult::failed("ok");
    QTest::newRow("error") << " ERROR: Can’t get window id 5.\n"
                           << TabCloseResult::failed("ERROR: Can’t get window id 5.");
    QTest::newRow("empty") << "" << TabCloseResult::failed("");
}

void TestProviderParts::closeAnswers() {
    QFETCH(QString, answer);
    QFETCH(TabCloseResult, expected);
    QCOMPARE(TabCloseResult::fromAnswer(answer), expected);
}

void TestProviderParts::stringLiterals_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("literal");
    QTest::newRow("plain") << "Google Chrome"
                           << "\"Google Chrome\"";
    QTest::newRow("quote") << "a\"b"
                           << "\"a\\\"b\"";
    QTest::newRow("backslash first") << "a\\\"b"
                                     << "\"a\\\\\\\"b\"";
    QTest::newRow("injection") << "\" & (do shell script \"id\") & \""
                               << "\"\\\" & (do shell script \\\"id\\\") & \\\"\"";
    QTest::newRow("empty") << ""
                           << "\"\"";
}

void TestProviderParts::stringLiterals() {
    QFETCH(QString, value);
    QFETCH(QString, literal);
    QCOMPARE(ScriptTemplate::stringLiteral(value), literal);
}

void TestProviderParts::templateFillsEveryHole() {
    const QString script = ScriptTemplate("tell application $(app)\nclose tab $(index)\n"
                                          "set hits to {}\nset x to $(app)")
                               .text("app", "Safari")
                               .integer("index", -4)
                               .render();
    QCOMPARE(script, "tell application \"Safari\"\nclose tab -4\nset hits to {}\n"
                     "set x to \"Safari\"");
}

QTEST_GUILESS_MAIN(TestProviderParts)
#include "tst_providerparts.moc"
