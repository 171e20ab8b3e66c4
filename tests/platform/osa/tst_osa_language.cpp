// The script language itself: the tricky cases of its semantics, errors, and what it refuses.
#include "Orvane/platform/apps/ApplicationRegistry.h"
#include "Orvane/platform/osa/OsaInterpreter.h"

#include <QtTest>

namespace {
// One browser "X": window id 5 is absent; window 1 has tabs with ids 41 and 42.
std::shared_ptr<ApplicationRegistry> world() {
    auto registry = std::make_shared<ApplicationRegistry>();
    InMemoryBrowser::Window window;
    window.id = 1;
    for (qint64 id : {41, 42}) {
        InMemoryBrowser::Tab tab;
        tab.id = id;
        tab.title = QStringLiteral("Tab %1").arg(id);
        tab.url = QStringLiteral("https://%1.example/").arg(id);
        window.tabs << tab;
    }
    registry->add(std::make_shared<InMemoryBrowser>("X", InMemoryBrowser::Dictionary::chromium,
                                                    QList<InMemoryBrowser::Window>{window}));
    return registry;
}

// "text" for a result (the runner's output text), "(no result)", or "error N: message".
QString outcomeText(const OsaInterpreter::Outcome& outcome) {
    if (outcome.error)
        return QStringLiteral("error %1: %2")
            .arg(outcome.error->number)
            .arg(outcome.error->message);
    if (!outcome.result)
        return QStringLiteral("(no result)");
    return OsaInterpreter::outputText(*outcome.result);
}

QString run(
    const QString& source, const std::shared_ptr<ApplicationRegistry>& registry = world(),
    std::function<void(double)> sleep = [](double) {}) {
    return outcomeText(OsaInterpreter(registry, std::move(sleep)).run(source));
}
} // namespace

class TestOsaLanguage : public QObject {
    Q_OBJECT
private slots:
    void trickyCases_data();
    void trickyCases();
    void language_data();
    void language();
    void syntaxErrorStopsScriptBeforeItRuns();
    void unavailableCommands_data();
    void unavailableCommands();
    void delayUsesInjectedSleep();
    void notRunningFailsAtFirstUse();
};

// The language's tricky cases, one row each (an input with two cases gets two rows).
void TestOsaLanguage::trickyCases_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a = A") << R"("a" = "A")"
                           << "true";
    QTest::newRow("a = A considering case") << "considering case\n\"a\" = \"A\"\nend considering"
                                            << "false";
    QTest::newRow("starts with ignores case") << R"("HTTPS://X" starts with "https://")"
                                              << "true";
    QTest::newRow("starts with considering case")
        << "considering case\n\"HTTPS://X\" starts with \"https://\"\nend considering"
        << "false";
    QTest::newRow("1 = \"1\"") << R"(1 = "1")"
                               << "false";
    QTest::newRow("1 ≠ \"1\"") << R"(1 ≠ "1")"
                               << "true";
    QTest::newRow("10 > \"9\"") << R"(10 > "9")"
                                << "true";
    QTest::newRow("\"10\" > 9") << R"("10" > 9)"
                                << "false";
    QTest::newRow("42 as text") << "42 as text"
                                << "42";
    QTest::newRow("-3 as text") << "-3 as text"
                                << "-3";
    QTest::newRow("1.0 as text") << "1.0 as text"
                                 << "1.0";
    QTest::newRow("10000.0 as text") << "10000.0 as text"
                                     << "1.0E+4";
    QTest::newRow("missing value as text") << "missing value as text"
                                           << "missing value";
    QTest::newRow("\"\" = missing value") << R"("" = missing value)"
                                          << "false";
    QTest::newRow("list as text") << R"({1, "a", {2}} as text)"
                                  << "1a2";
    QTest::newRow("text & integer") << R"("n=" & 3)"
                                    << "n=3";
    QTest::newRow("integer & text is a list") << R"((3 & " tabs") = {3, " tabs"})"
                                              << "true";
    QTest::newRow("text & list") << R"("x" & {1, 2})"
                                 << "x12";
    QTest::newRow("text & missing value") << R"("a" & missing value)"
                                          << "amissing value";
    QTest::newRow("& binds before =") << R"("a" & "b" = "ab")"
                                      << "true";
    QTest::newRow("not binds after =") << "not 1 = 2"
                                       << "true";
    QTest::newRow("and binds before or") << "true or false and false"
                                         << "true";
    QTest::newRow("= does not chain") << "1 = 1 = 1"
                                      << "error -2741: Expected end of line but found “=”.";
    QTest::newRow("!= is no operator")
        << "1 != 2"
        << "error -2741: Expected end of line but found unknown token.";
    QTest::newRow("item 1 of {}") << "item 1 of {}"
                                  << "error -1728: Can’t get item 1 of {}.";
    QTest::newRow("item -1") << "item -1 of {1, 2, 3}"
                             << "3";
    QTest::newRow("count of {}") << "count of {}"
                                 << "0";
    QTest::newRow("set shares a list") << "set a to {1}\nset b to a\nset end of b to 2\na"
                                       << "1, 2";
    QTest::newRow("repeat-in item is a reference")
        << "repeat with x in {\"a\"}\nreturn x = \"a\"\nend repeat"
        << "false";
    QTest::newRow("repeat-in item as text")
        << "repeat with x in {\"a\"}\nreturn x as text = \"a\"\nend repeat"
        << "true";
    QTest::newRow("linefeed") << R"("p" & linefeed & "q")"
                              << "p\nq";
    QTest::newRow("return constant") << R"("p" & return & "q")"
                                     << "p\rq";
    QTest::newRow("escapes") << R"("a\"b\\c")"
                             << "a\"b\\c";
    QTest::newRow("escapes: five characters") << R"(length of "a\"b\\c")"
                                              << "5";
    QTest::newRow("unknown escape") << R"("\q")"
                                    << "error -2741: Expected “\"” but found unknown token.";
    QTest::newRow("on error binds message and number")
        << "try\nitem 1 of {}\non error m number n\nreturn m & n\nend try"
        << "Can’t get item 1 of {}.-1728";
    QTest::newRow("try without handler swallows") << "try\nerror \"x\"\nend try\nreturn \"ok\""
                                                  << "ok";
    QTest::newRow("handler for another number")
        << "try\nerror \"boom\"\non error number -128\nend try"
        << "error -2700: boom";
    QTest::newRow("return from tell, repeat and try")
        << "tell application \"X\"\nrepeat 3 times\ntry\nreturn \"r\"\nend try\nend repeat\n"
           "end tell\nreturn \"after\""
        << "r";
    QTest::newRow("last statement is set") << "set x to 5"
                                           << "5";
    QTest::newRow("runner output of a list") << R"({"a", 1, missing value})"
                                             << "a, 1, missing value";
    QTest::newRow("runner output of {}") << "{}"
                                         << "";
    QTest::newRow("property of absent window")
        << "tell application \"X\" to title of window id 5"
        << "error -1728: X got an error: Can’t get window id 5.";
    QTest::newRow("filter without match") << "tell application \"X\"\nset w to window 1\n"
                                             "every tab of w whose id is 43\nend tell"
                                          << "";
    QTest::newRow("count of filter without match")
        << "tell application \"X\"\nset w to window 1\n"
           "count of (every tab of w whose id is 43)\nend tell"
        << "0";
    QTest::newRow("text id never matches integer ids")
        << "tell application \"X\" to count of (every tab of window 1 whose id is \"42\")"
        << "0";
    QTest::newRow("integer id matches")
        << "tell application \"X\" to count of (every tab of window 1 whose id is 42)"
        << "1";
    QTest::newRow("if needs a boolean") << "if 3 then return 1"
                                        << "error -1700: Can’t make 3 into type boolean.";
}

void TestOsaLanguage::trickyCases() {
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QCOMPARE(run(source), expected);
}

// Further constructs the providers' scripts rely on.
void TestOsaLanguage::language_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unbound variable") << "return y"
                                      << "error -2753: The variable y is not defined.";
    QTest::newRow("no result") << "if false then return 1"
                               << "(no result)";
    QTest::newRow("bare return") << "return\n5"
                                 << "(no result)";
    QTest::newRow("else if chain") << "set n to 2\nif n = 1 then\nreturn \"one\"\nelse if n = 2 "
                                      "then\nreturn \"two\"\nelse\nreturn \"many\"\nend if"
                                   << "two";
    QTest::newRow("loop variable keeps its last value")
        << "repeat with i from 1 to 3\nend repeat\ni"
        << "3";
    QTest::newRow("empty range skips the body")
        << "set n to 0\nrepeat with i from 3 to 1\nset n to n + 1\nend repeat\nn"
        << "0";
    QTest::newRow("downward range") << "set s to \"\"\nrepeat with i from 3 to 1 by -1\n"
                                       "set s to s & i\nend repeat\ns"
                                    << "321";
    // `set s to s & …` grows s in place: as if a new text were made
    QTest::newRow("appending reads the text before it grows")
        << "set s to \"ab\"\nset s to s & s & (count of s)\ns"
        << "abab2";
    QTest::newRow("appending leaves a copy as it was")
        << "set s to \"a\"\nset t to s\nset s to s & \"b\"\nt & s"
        << "aab";
    QTest::newRow("an append that fails leaves the text as it was")
        << "set s to \"a\"\ntry\nset s to s & \"b\" & (item 3 of {1})\nend try\ns"
        << "a";
    QTest::newRow("appending a list joins it with the delimiter")
        << "set AppleScript's text item delimiters to \"-\"\nset s to \"a\"\n"
           "set s to s & {1, 2} & \"c\"\ns"
        << "a1-2c";
    QTest::newRow("appending to a list stays a list")
        << "set s to {\"a\"}\nset s to s & \"b\"\ncount of s"
        << "2";
    QTest::newRow("the append is the script's result") << "set s to \"a\"\nset s to s & 1"
                                                       << "a1";
    QTest::newRow("exit repeat") << "set n to 0\nrepeat\nset n to n + 1\nif n = 4 then exit "
                                    "repeat\nend repeat\nn"
                                 << "4";
    QTest::newRow("error number is kept")
        << "try\nerror \"x\" number 42\non error m number n\nn\nend try"
        << "42";
    QTest::newRow("error inside handler propagates")
        << "try\nerror \"a\"\non error\nerror \"b\" number 7\nend try"
        << "error 7: b";
    QTest::newRow("innermost try wins")
        << "try\ntry\nerror \"in\"\non error m\nreturn \"inner \" & m\nend try\non error\n"
           "return \"outer\"\nend try"
        << "inner in";
    QTest::newRow("ignoring case inside considering case")
        << "considering case\nignoring case\nset r to \"A\" = \"a\"\nend ignoring\nend "
           "considering\nr"
        << "true";
    QTest::newRow("considering case ends with its block")
        << "considering case\nset r to \"A\" = \"a\"\nend considering\n{r, \"A\" = \"a\"}"
        << "false, true";
    QTest::newRow("as binds one class name") << "1 as text & \"a\""
                                             << "1a";
    QTest::newRow("contains on lists") << "{1, 2, 3} contains {2, 3}"
                                       << "true";
    QTest::newRow("is in") << "\"b\" is in \"abc\""
                           << "true";
    QTest::newRow("comparison words") << "{3 is greater than or equal to 3, 2 is less than 1, "
                                         "\"a\" comes before \"b\", 5 is not 4}"
                                      << "true, false, true, true";
    QTest::newRow("numeric text in arithmetic") << "\"3\" + 1"
                                                << "4";
    QTest::newRow("integer overflow becomes real") << "536870911 + 1"
                                                   << "5.36870912E+8";
    QTest::newRow("division gives a real") << "7 / 2"
                                           << "3.5";
    QTest::newRow("div and mod") << "{7 div 2, -7 mod 3}"
                                 << "3, -1";
    QTest::newRow("division by zero") << "1 / 0"
                                      << "error -2701: Can’t divide 1 by zero.";
    QTest::newRow("small real") << "0.15 as text"
                                << "0.15";
    QTest::newRow("tiny real") << "0.0001 as text"
                               << "1.0E-4";
    QTest::newRow("real to integer rounds") << "2.6 as integer"
                                            << "3";
    QTest::newRow("non-numeric text to integer")
        << "\"abc\" as integer"
        << "error -1700: Can’t make \"abc\" into type integer.";
    QTest::newRow("and needs booleans") << "true and 1"
                                        << "error -1700: Can’t make 1 into type boolean.";
    QTest::newRow("comments and continuation") << "set x to 1 -- a comment\n# another\n(* nested "
                                                  "(* block *) comment *)\nset y to x + ¬\n  "
                                                  "2\ny"
                                               << "3";
    QTest::newRow("identifiers ignore case") << "set Foo to 1\nreturn FOO + foo"
                                             << "2";
    QTest::newRow("CRLF line ends") << "set x to 2\r\nset y to x * 3\r\ny"
                                    << "6";
    QTest::newRow("item of an application's elements")
        << "tell application \"X\" to id of item 2 of every tab of window 1"
        << "42";
    QTest::newRow("reference result in source form")
        << "tell application \"X\" to tab 2 of window 1"
        << "tab id 42 of window id 1 of application \"X\"";
    QTest::newRow("invalid index") << "tell application \"X\" to title of tab 3 of window 1"
                                   << "error -1719: X got an error: Can’t get tab 3 of window 1. "
                                      "Invalid index.";
    QTest::newRow("read-only property")
        << "tell application \"X\" to set title of tab 1 of window 1 to \"t\""
        << "error -10006: X got an error: Can’t set title of tab 1 of window 1 to \"t\".";
    QTest::newRow("command the object does not understand")
        << "tell application \"System Events\" to perform process \"X\""
        << "error -1708: System Events got an error: process \"X\" doesn’t understand the "
           "“perform” message.";
    QTest::newRow("exists never fails") << "tell application \"X\" to {exists window 1, exists "
                                           "window id 5, exists tab 9 of window 3}"
                                        << "true, false, false";
    QTest::newRow("terms only inside their tell") << "set miniaturized to false\nminiaturized"
                                                  << "false";
    QTest::newRow("filter on a property of the element")
        << "tell application \"X\" to title of every tab of window 1 whose URL starts with "
           "\"https://42\""
        << "Tab 42";
    QTest::newRow("text items split at the delimiter; the list joins with it")
        << "set AppleScript's text item delimiters to \"|\"\nset p to text items of \"a|b||c|\"\n"
           "set AppleScript's text item delimiters to \"/\"\n(p as text) & \":\" & (count of p)"
        << "a/b//c/:5";
    QTest::newRow("delimiters start as \"\": text items are characters")
        << "count of text items of \"abc\""
        << "3";
    QTest::newRow("text items of empty text") << "count of every text item of \"\""
                                              << "0";
    QTest::newRow("reading the delimiters gives a list")
        << "set text item delimiters of AppleScript to \"x\"\n"
           "{AppleScript’s text item delimiters, count of AppleScript's text item delimiters}"
        << "x, 1";
    QTest::newRow("several delimiters split; the first joins")
        << "set AppleScript's text item delimiters to {\",\", \";\"}\n"
           "(text items of \"1,2;3\") as text"
        << "1,2,3";
    QTest::newRow("several delimiters, interleaved")
        << "set AppleScript's text item delimiters to {\",\", \";\"}\n"
           "set p to text items of \"a;b,c;;d,e\"\n"
           "set AppleScript's text item delimiters to \"/\"\np as text"
        << "a/b/c//d/e";
    QTest::newRow("text item by position")
        << "set AppleScript's text item delimiters to \"-\"\n"
           "{text item 2 of \"x-y-z\", text item -1 of \"x-y-z\"}"
        << "y, z";
    QTest::newRow("text item out of range")
        << "set AppleScript's text item delimiters to \"-\"\ntext item 4 of \"x-y-z\""
        << "error -1728: Can’t get text item 4 of \"x-y-z\".";
    QTest::newRow("delimiters ignore case")
        << "set AppleScript's text item delimiters to \"x\"\ncount of text items of \"aXbxc\""
        << "3";
    QTest::newRow("delimiters under considering case")
        << "set AppleScript's text item delimiters to \"x\"\nconsidering case\n"
           "count of text items of \"aXbxc\"\nend considering"
        << "2";
    QTest::newRow("text & list joins with the delimiter")
        << "set AppleScript's text item delimiters to \"+\"\n\"n=\" & {1, {2, 3}}"
        << "n=1+2+3";
    QTest::newRow("escaping by splitting and joining")
        << "set AppleScript's text item delimiters to \"\\\\\"\n"
           "set p to text items of \"a\\\\b\"\n"
           "set AppleScript's text item delimiters to \"\\\\\\\\\"\np as text"
        << "a\\\\b";
    QTest::newRow("possessive of something else")
        << "AppleScript's name"
        << "error -2741: Expected “text item delimiters” but found “name”.";
    QTest::newRow("exit outside repeat") << "exit repeat"
                                         << "error -2741: “exit” is only allowed inside a repeat.";
}

void TestOsaLanguage::language() {
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QCOMPARE(run(source), expected);
}

void TestOsaLanguage::syntaxErrorStopsScriptBeforeItRuns() {
    auto registry = world();
    int sleeps = 0;
    const QString source = "delay 1\ntell application \"X\" to close tab 1 of window 1\n"
                           "set x to (1 + \n";
    QCOMPARE(run(source, registry, [&](double) { ++sleeps; }),
             "error -2741: Expected expression but found end of line.");
    QCOMPARE(sleeps, 0);
    QCOMPARE(registry->browser("X")->windows().front().tabs.size(), 2);
}

void TestOsaLanguage::unavailableCommands_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("shell") << "do shell script \"rm -rf /tmp/x\""
                           << "error -2741: Unknown command “do shell script”.";
    QTest::newRow("dialog") << "display dialog \"hi\""
                            << "error -2741: Unknown command “display dialog”.";
    QTest::newRow("files") << "set f to read \"/etc/passwd\""
                           << "error -2741: Unknown command “read”.";
    QTest::newRow("handler") << "on run\nreturn 1\nend run"
                             << "error -2741: Expected statement but found “on”.";
    QTest::newRow("script object") << "script s\nend script"
                                   << "error -2741: Expected statement but found “script”.";
    QTest::newRow("term of another application")
        << "tell application \"X\" to reload tab 1 of window 1"
        << "error -2741: Unknown command “reload tab”.";
    QTest::newRow("ignoring white space") << "ignoring white space\n1\nend ignoring"
                                          << "error -2741: Expected “case” but found “white”.";
}

void TestOsaLanguage::unavailableCommands() {
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QCOMPARE(run(source), expected);
}

void TestOsaLanguage::delayUsesInjectedSleep() {
    QList<double> sleeps;
    const auto record = [&](double seconds) { sleeps << seconds; };
    QCOMPARE(run("delay 0.15\ndelay\ndelay 2\n\"done\"", world(), record), "done");
    QCOMPARE(sleeps, (QList<double>{0.15, 0.0, 2.0}));
}

void TestOsaLanguage::notRunningFailsAtFirstUse() {
    auto registry = world();
    registry->browser("X")->setRunning(false);
    // the tell itself does not touch the application; its first request fails
    QCOMPARE(run("tell application \"X\"\nset a to 1\nset b to count windows\nend tell", registry),
             "error -600: X got an error: Application isn’t running.");
    QCOMPARE(run("tell application \"X\"\nset a to 1\nend tell\na", registry), "1");
    QCOMPARE(run("tell application \"Nowhere\" to count windows", registry),
             "error -600: Nowhere got an error: Application isn’t running.");
}

QTEST_GUILESS_MAIN(TestOsaLanguage)
#include "tst_osa_language.moc"
