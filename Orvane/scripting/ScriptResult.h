#pragma once

#include <QString>

#include <optional>
#include <variant>

// Why a script request gave no text: the caller's time limit passed (no code), the script ran
// and failed (code -1), or the runner refused the source (code -2).
class ScriptError {
public:
    enum class Kind { timedOut, scriptFailed, runnerRefused };

    static ScriptError timedOut(const QString& targetApp, double timeout);
    // A missing message reads "Unknown AppleScript error".
    static ScriptError scriptFailed(const std::optional<QString>& message);
    static ScriptError runnerRefused();

    Kind kind() const { return kind_; }
    // -1 or -2 for the errors of the "AppleScriptExecutor" domain; 0 for a time limit.
    int code() const;
    // The exact message shown to users and agents.
    QString description() const;
    // The fuller form used in diagnostics lines, naming the type or domain and code.
    QString debugDescription() const;

    QString targetApp() const { return targetApp_; }
    double timeout() const { return timeout_; }

private:
    ScriptError(Kind kind, QString message)
        : kind_(kind)
        , message_(std::move(message)) {}
    Kind kind_;
    QString message_;
    QString targetApp_;
    double timeout_ = 0;
};

// The text a script answered, or why there is none.
class ScriptResult {
public:
    ScriptResult() = default; // the empty text
    ScriptResult(QString text)
        : value_(std::move(text)) {}
    ScriptResult(ScriptError error)
        : value_(std::move(error)) {}

    bool isOk() const { return std::holds_alternative<QString>(value_); }
    const QString& text() const { return std::get<QString>(value_); }
    const ScriptError& error() const { return std::get<ScriptError>(value_); }

private:
    std::variant<QString, ScriptError> value_;
};
