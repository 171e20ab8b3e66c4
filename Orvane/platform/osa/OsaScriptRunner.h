#pragma once

#include "Orvane/scripting/ScriptRunner.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ApplicationRegistry;
class ScriptingDictionary;
struct OsaScript;

// The executor's runner on Linux: runs each source in the interpreter against the applications
// of `world`. The result is the runner's text (lists joined with ", "; none without a result);
// syntax errors (-2741) and run-time errors come back as failures with their message and number.
class OsaScriptRunner final : public ScriptRunner {
public:
    // `sleep` serves the scripts' `delay` (seconds); by default it really sleeps.
    explicit OsaScriptRunner(std::shared_ptr<ApplicationRegistry> world,
                             std::function<void(double)> sleep = {});

    ScriptRunOutcome run(const QString& source) override;

    const std::shared_ptr<ApplicationRegistry>& world() const { return world_; }

private:
    // What a parsed script depends on besides its source: the applications' names and dictionaries.
    using Applications = QList<std::pair<QString, const ScriptingDictionary*>>;
    Applications applications() const;

    std::shared_ptr<ApplicationRegistry> world_;
    std::function<void(double)> sleep_;
    // the last script parsed: a listing runs the same one again and again
    QString lastSource_;
    Applications lastApplications_;
    std::shared_ptr<const OsaScript> lastScript_;
};
