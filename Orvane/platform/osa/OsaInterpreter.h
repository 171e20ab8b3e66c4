#pragma once

#include "Orvane/platform/apps/ScriptFailure.h"
#include "Orvane/platform/apps/ScriptValue.h"

#include <functional>
#include <memory>
#include <optional>

class ApplicationRegistry;
struct OsaScript;

// Runs scripts of the AppleScript subset our providers generate against the applications of one
// registry, and nothing else: there are no shell commands, files, handlers or script objects,
// and a script reaches only the registry's applications. A whole script is parsed before any
// of it runs.
class OsaInterpreter {
public:
    struct Outcome {
        std::optional<ScriptValue> result; // none: the script had no result
        std::optional<ScriptFailure> error;
    };

    // `delay` sleeps through `sleep` (seconds), so tests need not wait.
    OsaInterpreter(std::shared_ptr<ApplicationRegistry> world, std::function<void(double)> sleep);

    Outcome run(const QString& source) const;

    // The two halves of run(): the script parsed against this interpreter's applications (a
    // syntax error throws ScriptFailure -2741), and running a parsed script, which stays as it is
    // and may run again.
    std::shared_ptr<const OsaScript> parse(const QString& source) const;
    Outcome run(const OsaScript& script) const;

    // The runner's text for a result: text as it is, lists joined with ", " (nested lists
    // flattened, {} gives ""), references in source form with their application.
    static QString outputText(const ScriptValue& value);

private:
    std::shared_ptr<ApplicationRegistry> world_;
    std::function<void(double)> sleep_;
};
