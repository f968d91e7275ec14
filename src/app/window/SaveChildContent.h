#pragma once

#include "model/ScriptElement.h"

#include <vector>

namespace vivevod {

// The script that the save-kill test's child process saves at iteration `n`: a scene heading
// naming the iteration and a number of action paragraphs that depends on it (between 20 and
// 420), so that successive saves differ in content and length. Test support only.
inline std::vector<ScriptElement> saveChildElements(qint64 n) {
    std::vector<ScriptElement> elements;
    ScriptElement heading;
    heading.type = ElementType::sceneHeading;
    heading.content = QStringLiteral("INT. ITERATION %1 - DAY").arg(n);
    elements.push_back(heading);
    const qint64 count = 20 + (n * 7919) % 400;
    for (qint64 i = 0; i < count; ++i) {
        ScriptElement action;
        action.type = ElementType::action;
        action.content =
            QStringLiteral("Line %1 of iteration %2: the quick brown fox.").arg(i).arg(n);
        elements.push_back(action);
    }
    return elements;
}

}  // namespace vivevod
