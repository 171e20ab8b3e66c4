#pragma once

#include "Orvane/platform/osa/OsaAst.h"
#include "Orvane/platform/osa/OsaLexer.h"

#include "Orvane/platform/apps/ScriptingDictionary.h"

#include <functional>

// Parses a whole script before anything runs; a syntax error throws ScriptFailure -2741.
// `dictionaryFor` gives the terms of `tell application "<name>"` (never null).
OsaScript
parseScript(const QString& source,
            const std::function<const ScriptingDictionary*(const QString&)>& dictionaryFor);
