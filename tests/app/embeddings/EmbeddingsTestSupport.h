/*
 * Builds script elements and dialogue lines from plain values, so that a test spells out just the
 * fields it needs. Everything is inline because several test sources include the header.
 */
#pragma once

#include "assistant/DialogueLine.h"
#include "model/ScriptElement.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vivevod::embedtest {

inline ScriptElement element(ElementType type, const QString& content) {
    ScriptElement e;
    e.type = type;
    e.content = content;
    return e;
}

// `count` scenes, each a heading and one action paragraph ("<prefix> <n>.").
inline std::vector<ScriptElement> scenes(int count,
                                         const QString& prefix = QStringLiteral("Rain")) {
    // Scene n takes indices 2n - 2 (heading) and 2n - 1 (action): a count of 2 gives four
    // elements, the last "Rain 2.". Zero gives an empty list.
    std::vector<ScriptElement> elements;
    for (int i = 1; i <= count; ++i) {
        elements.push_back(
            element(ElementType::sceneHeading, QStringLiteral("INT. ROOM %1 - DAY").arg(i)));
        elements.push_back(element(ElementType::action, prefix + QStringLiteral(" %1.").arg(i)));
    }
    return elements;
}

inline DialogueLine line(const QString& character, const QString& text, qsizetype elementIndex,
                         int sceneNumber = 1) {
    DialogueLine l;
    l.character = character;
    l.text = text;
    l.elementIndex = elementIndex;
    l.sceneNumber = sceneNumber;
    return l;
}

}  // namespace vivevod::embedtest
