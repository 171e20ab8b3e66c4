/*
 * Turns the status word a close script answers into a typed outcome and gives outcomes a text
 * form. fromAnswer() maps a word to one of the named constructors, so only a closed result carries
 * a verification and only a failed one carries a message.
 */
#include "Orvane/providers/TabCloseResult.h"

TabCloseResult TabCloseResult::closed(TabCloseVerification verification) {
    TabCloseResult result(Kind::closed);
    result.verification_ = verification;
    return result;
}

TabCloseResult TabCloseResult::failed(QString message) {
    TabCloseResult result(Kind::failed);
    result.message_ = std::move(message);
    return result;
}

TabCloseResult TabCloseResult::fromAnswer(const QString& answer) {
    const QString word = answer.trimmed();
    // Whole words are compared, so "OK_MOVED" never passes as "OK": the answer " OK_MOVED\n" is
    // trimmed, skips this test and ends as closed with urlMatchMoved.
    if (word == QLatin1String("OK"))
        return closed(TabCloseVerification::urlMatch);
    if (word == QLatin1String("OK_NATIVE"))
        return closed(TabCloseVerification::nativeId);
    if (word == QLatin1String("OK_MOVED"))
        return closed(TabCloseVerification::urlMatchMoved);
    if (word == QLatin1String("GONE") || word == QLatin1String("NOT_FOUND"))
        return tabNotFound();
    if (word == QLatin1String("AMBIGUOUS") || word == QLatin1String("CHANGED"))
        return tabMoved();
    if (word == QLatin1String("NOT_RUNNING"))
        return browserNotRunning();
    // An unknown word becomes the message itself; an empty answer therefore gives a failure with
    // an empty message.
    return failed(word);
}

QString toText(TabCloseResult::Kind kind) {
    // There is no default case, so a compiler can warn when a new kind has no text here. Control
    // must not get past the switch.
    switch (kind) {
    case TabCloseResult::Kind::closed:
        return QStringLiteral("closed");
    case TabCloseResult::Kind::failed:
        return QStringLiteral("failed");
    case TabCloseResult::Kind::browserNotRunning:
        return QStringLiteral("browserNotRunning");
    case TabCloseResult::Kind::tabNotFound:
        return QStringLiteral("tabNotFound");
    case TabCloseResult::Kind::tabMoved:
        return QStringLiteral("tabMoved");
    case TabCloseResult::Kind::unsupported:
        return QStringLiteral("unsupported");
    }
    Q_UNREACHABLE();
}

QString toText(TabCloseVerification verification) {
    switch (verification) {
    case TabCloseVerification::nativeId:
        return QStringLiteral("nativeId");
    case TabCloseVerification::urlMatch:
        return QStringLiteral("urlMatch");
    case TabCloseVerification::urlMatchMoved:
        return QStringLiteral("urlMatchMoved");
    }
    Q_UNREACHABLE();
}
