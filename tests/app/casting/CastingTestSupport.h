#pragma once

#include "model/ScriptIndex.h"

namespace vivevod::castingtest {

// A speaker of the script index with its name and number of lines.
inline ScriptIndex::Speaker speaker(const char* name, qsizetype lines) {
    ScriptIndex::Speaker result;
    result.name = QString::fromUtf8(name);
    result.lineCount = lines;
    return result;
}

}  // namespace vivevod::castingtest
