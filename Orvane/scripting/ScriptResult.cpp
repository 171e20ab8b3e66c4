/*
 * Builds the errors of a script request and their texts. Each factory fixes the kind and message
 * together, code() derives the number from the kind, and debugDescription() wraps the same data
 * for diagnostics.
 */
#include "Orvane/scripting/ScriptResult.h"

#include <cstdio>

namespace {
// printf's own rounding ("%.1f" of 0.25 is "0.2"); QString::asprintf rounds differently.
QString oneDecimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return QString::fromLatin1(buffer);
}
} // namespace

// For "Safari" and 2.5 the message ends in "Safari timed out after 2.5s". Both values go into one
// arg() call, so a "%2" inside the application's name is not taken for a placeholder.
ScriptError ScriptError::timedOut(const QString& targetApp, double timeout) {
    ScriptError error(Kind::timedOut,
                      QStringLiteral("AppleScript request to %1 timed out after %2s")
                          .arg(targetApp, oneDecimal(timeout)));
    error.targetApp_ = targetApp;
    error.timeout_ = timeout;
    return error;
}

// Only a missing message gets the default text; an empty one stays empty.
ScriptError ScriptError::scriptFailed(const std::optional<QString>& message) {
    return ScriptError(Kind::scriptFailed,
                       message.value_or(QStringLiteral("Unknown AppleScript error")));
}

ScriptError ScriptError::runnerRefused() {
    return ScriptError(Kind::runnerRefused, QStringLiteral("Failed to initialize NSAppleScript"));
}

int ScriptError::code() const {
    switch (kind_) {
    case Kind::timedOut:
        return 0;
    case Kind::scriptFailed:
        return -1;
    case Kind::runnerRefused:
        return -2;
    }
    Q_UNREACHABLE();
}

QString ScriptError::description() const {
    return message_;
}

QString ScriptError::debugDescription() const {
    if (kind_ == Kind::timedOut) {
        return QStringLiteral("TimeoutError(targetApp: \"%1\", timeout: %2)")
            .arg(targetApp_, oneDecimal(timeout_));
    }
    // The message fills both %2 places, and code() gives -1 or -2 here because time limits
    // returned above.
    return QStringLiteral("Error Domain=AppleScriptExecutor Code=%1 \"%2\" "
                          "UserInfo={NSLocalizedDescription=%2}")
        .arg(QString::number(code()), message_);
}
