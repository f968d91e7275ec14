#include "editor/view/ContinuedCues.h"

#include "editor/engine/CueParagraph.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "editor/view/EditorViewCollaborators.h"
#include "marks/MarkSettings.h"
#include "text/ScreenplayText.h"

namespace vivevod {

namespace {

bool isCue(const TextStorage& storage, TextRange paragraph) {
    const auto type = textattr::storedElementType(storage.attributes(paragraph.location));
    return type && isAnyCharacterCue(*type);
}

// The paragraph's text as a cue is named from: without a leading force marker, trimmed.
QString cueText(const TextStorage& storage, TextRange paragraph) {
    return CueParagraph::nameText(storage, paragraph);
}

}  // namespace

void ContinuedCues::addContinuedExtension(EditorEngine& engine, qsizetype location) {
    if (!MarkSettings::continuationCueAutoInsert(m_collaborators.markDefaultsInForce())) {
        return;
    }
    const TextStorage& storage = engine.textStorage();
    if (location < 0 || location >= storage.length()) {
        return;
    }
    const TextRange paragraph = storage.paragraphRange(location);
    if (paragraph.isEmpty() || !isCue(storage, paragraph)) {
        return;
    }
    const QString cue = cueText(storage, paragraph);
    if (cue.isEmpty() || text::upperCased(cue).contains(QLatin1String("(CONT'D)"))) {
        return;
    }
    std::optional<QString> previous;
    qsizetype position = paragraph.location;
    while (position > 0) {
        const TextRange before = storage.paragraphRange(position - 1);
        position = before.location;
        QString content = storage.substring(before);
        content.remove(QLatin1Char('\n'));
        if (content.isEmpty()) {
            continue;
        }
        const auto type = textattr::storedElementType(storage.attributes(before.location));
        if (type == ElementType::sceneHeading) {
            break;
        }
        if (isCue(storage, before)) {
            previous = cueText(storage, before);
            break;
        }
    }
    if (!previous || *previous != cue) {
        return;
    }
    // At the end of the cue, whatever the caret's place inside it.
    qsizetype end = paragraph.end();
    if (end > paragraph.location && storage.characterAt(end - 1) == QLatin1Char('\n')) {
        --end;
    }
    const TextRange selection = engine.selection().range();
    const qsizetype added = qsizetype(sizeof(extension) - 1);
    const qsizetype caret = selection.end() >= end ? end + added : selection.end();
    engine.replaceText(TextRange{end, 0},
                       AttributedString(QString::fromLatin1(extension),
                                        engine.elementTypes().typingAttributes(end)),
                       QStringLiteral("Add (CONT'D)"), caret);
    engine.endTypingRun();
}

}  // namespace vivevod
