#pragma once

#include <QString>

#include <optional>

// How a closed tab was identified.
enum class TabCloseVerification {
    nativeId,      // by the browser's own tab id ("OK_NATIVE")
    urlMatch,      // the listed position still showed the listed page ("OK")
    urlMatchMoved, // exactly one other tab of the window showed it ("OK_MOVED")
};

// The outcome of closing one tab; failures are values, nothing is thrown.
class TabCloseResult {
public:
    enum class Kind { closed, failed, browserNotRunning, tabNotFound, tabMoved, unsupported };

    TabCloseResult() = default; // unsupported
    static TabCloseResult closed(TabCloseVerification verification);
    static TabCloseResult failed(QString message);
    static TabCloseResult browserNotRunning() { return TabCloseResult(Kind::browserNotRunning); }
    static TabCloseResult tabNotFound() { return TabCloseResult(Kind::tabNotFound); }
    static TabCloseResult tabMoved() { return TabCloseResult(Kind::tabMoved); }
    static TabCloseResult unsupported() { return TabCloseResult(Kind::unsupported); }

    // Reads a close script's answer: the status word (white space and line ends around it
    // ignored, case-sensitive), or `failed` with the trimmed answer for anything else.
    static TabCloseResult fromAnswer(const QString& answer);

    Kind kind() const { return kind_; }
    bool isClosed() const { return kind_ == Kind::closed; }
    std::optional<TabCloseVerification> verification() const { return verification_; }
    // The failure's text (only for `failed`).
    QString message() const { return message_; }

    friend bool operator==(const TabCloseResult&, const TabCloseResult&) = default;

private:
    explicit TabCloseResult(Kind kind)
        : kind_(kind) {}
    Kind kind_ = Kind::unsupported;
    std::optional<TabCloseVerification> verification_;
    QString message_;
};

QString toText(TabCloseResult::Kind kind);
QString toText(TabCloseVerification verification);
