#pragma once

#include <QString>

#include <optional>

// What one run of a script source gave.
struct ScriptRunOutcome {
    enum class Status {
        completed,  // ran to the end; `text` is the result's text value, if it has one
        failed,     // compile or run error; `errorMessage` when the error carried a text message
        notCreated, // the runner could not be created from the source
    };
    Status status = Status::completed;
    std::optional<QString> text;
    std::optional<QString> errorMessage;
    int errorNumber = 0;

    static ScriptRunOutcome completed(std::optional<QString> text) {
        return {Status::completed, std::move(text), std::nullopt, 0};
    }
    static ScriptRunOutcome failed(std::optional<QString> message, int number = 0) {
        return {Status::failed, std::nullopt, std::move(message), number};
    }
    static ScriptRunOutcome notCreated() { return {Status::notCreated, {}, {}, 0}; }
};

// Compiles and runs one script source to the end. Blocking; called only on the script
// execution thread, one script at a time.
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    virtual ScriptRunOutcome run(const QString& source) = 0;
};
