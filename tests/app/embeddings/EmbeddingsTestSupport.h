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

// ANA speaks in long, plain statements; BO in short questions full of "you" and contractions.
inline QString formal(int i) {
    static const char* const forms[] = {
        "The committee will reconvene on day %1 to examine the proposal in considerable detail.",
        "Our department reviewed item %1 and recommended a careful revision of the budget.",
        "The board approved resolution %1 after a long and thorough deliberation.",
    };
    return QString::fromLatin1(forms[i % 3]).arg(i);
}
inline QString casual(int i) {
    static const char* const forms[] = {
        "You're kidding, aren't you? Why'd you do it %1 times?",
        "Where'd you put it? You've got %1 of them, don't you?",
        "You can't be serious! Didn't you say %1?",
    };
    return QString::fromLatin1(forms[i % 3]).arg(i);
}
inline const QString kOffVoice = QStringLiteral("You're joking, right? Why'd you even go there?");

}  // namespace vivevod::embedtest
