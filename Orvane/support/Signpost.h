#pragma once

#include <QString>

#include <chrono>

class QLoggingCategory;

// Performance intervals ("LoadTabs", "AppleScript", ...) logged on the category
// "<subsystem>.<category>" at debug level, so QT_LOGGING_RULES turns them on
// (e.g. QT_LOGGING_RULES="com.orvane.perf.*.debug=true").
class Signpost {
public:
    class Interval {
    public:
        Interval() = default; // an interval that logs nothing
        // Logs "<name> end: <message> (<duration> ms)"; only the first call counts.
        void end(const QString& message);
        bool isEnabled() const;

    private:
        friend class Signpost;
        Interval(const QLoggingCategory* category, const char* name);
        const QLoggingCategory* category_ = nullptr;
        const char* name_ = nullptr;
        std::chrono::steady_clock::time_point start_;
        bool ended_ = false;
    };

    // The category is created on first use and kept for the process lifetime.
    Signpost(const QString& subsystem, const QString& category);

    // Logs "<name> begin: <message>"; `name` must be a string literal.
    Interval begin(const char* name, const QString& message) const;

private:
    const QLoggingCategory* category_;
};
