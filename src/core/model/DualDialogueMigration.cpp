// The dual-dialogue repair, which moves revision and authorship
// marks together with the characters kept from a caret cue's content.
#include "model/ScriptElement.h"
#include "text/ScreenplayText.h"

#include <QChar>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace vivevod {

namespace {

// Start of the last grapheme cluster (user-perceived character) of text[from, to), to > from.
qsizetype lastGraphemeStart(const QString& text, qsizetype from, qsizetype to) {
    UErrorCode status = U_ZERO_ERROR;
    // One iterator per thread, since it holds the text and position being worked on; it is created
    // on the thread's first call and then reused.
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!iterator || U_FAILURE(status)) {
        // Fall back on one code point.
        qsizetype start = to - 1;
        // Keeps a surrogate pair together, so the cut cannot leave half a character behind.
        if (start > from && QChar::isLowSurrogate(text.at(start).unicode()) &&
            QChar::isHighSurrogate(text.at(start - 1).unicode())) {
            --start;
        }
        return start;
    }
    const icu::UnicodeString alias = text::icuAlias(QStringView(text).sliced(from, to - from));
    iterator->setText(alias);
    // Stepping back once from the end gives the start of the last cluster. The offset counts from
    // the window's start, hence the addition of from below.
    iterator->last();
    const int32_t start = iterator->previous();
    // Drop the iterator's reference to the aliased buffer.
    static const icu::UnicodeString empty;
    iterator->setText(empty);
    return from + (start == icu::BreakIterator::DONE ? 0 : start);
}

}  // namespace

// Works on a copy and changes elements in place without adding or removing one, so references into
// result stay valid throughout. Cues are taken front to back, so a later cue sees the types
// already changed for earlier ones.
std::vector<ScriptElement> migratedToDualDialogue(const std::vector<ScriptElement>& elements) {
    std::vector<ScriptElement> result = elements;
    const std::size_t count = result.size();
    for (std::size_t i = 0; i < count; ++i) {
        ScriptElement& cue = result[i];
        if (cue.type != ElementType::character && cue.type != ElementType::dualDialogueCharacter) {
            continue;
        }
        if (!cue.content) {
            continue;
        }
        const QString& text = *cue.content;
        qsizetype start = 0;
        qsizetype end = text.size();
        // Moves indices instead of trimming the string, because the marks are cut later by offsets
        // into the old content.
        while (start < end && text::isBlank(text.at(start).unicode())) {
            ++start;
        }
        while (end > start && text::isBlank(text.at(end - 1).unicode())) {
            --end;
        }
        if (end == start || text.at(end - 1) != u'^') {
            continue;
        }

        // Step 4: walk back to the left-hand speaker's cue.
        for (std::size_t j = i; j-- > 0;) {
            // Speech and empty action are passed over. The nearest ordinary cue is flagged and
            // ends the walk; if something else comes first, no cue is flagged, but the caret cue
            // is still converted.
            ScriptElement& before = result[j];
            bool goOn = false;
            switch (before.type) {
                case ElementType::dialogue:
                case ElementType::parenthetical:
                case ElementType::dualDialogue:
                case ElementType::dualDialogueCharacter:
                case ElementType::dualDialogueParenthetical:
                    goOn = true;
                    break;
                case ElementType::action:
                    goOn = !before.content || before.content->isEmpty();
                    break;
                case ElementType::character:
                    before.nextElementIsDualDialogue = true;
                    break;
                default:
                    break;
            }
            if (!goOn) {
                break;
            }
        }

        // Step 5: the cue becomes a right-hand cue without its caret. The kept text is the
        // window [start, keepEnd) of the old content; the marks follow it.
        qsizetype keepEnd = lastGraphemeStart(text, start, end);
        // Drops the blanks that stood before the caret. For " BOB ^" the window starts at 1, the
        // caret is at 5 and keepEnd goes from 5 to 4, which keeps "BOB".
        while (keepEnd > start && text::isBlank(text.at(keepEnd - 1).unicode())) {
            --keepEnd;
        }
        // text refers to the cue's own content, so the length, the kept text and the marks must
        // all be worked out before content is replaced.
        const std::int64_t oldLength = text.size();
        QString kept = text.mid(start, keepEnd - start);
        if (cue.revisions) {
            cue.revisions->ranges =
                markranges::trimmed(cue.revisions->ranges, oldLength, start, keepEnd);
        }
        if (cue.authorship) {
            cue.authorship->ranges =
                markranges::trimmed(cue.authorship->ranges, oldLength, start, keepEnd);
        }
        cue.content = std::move(kept);
        cue.type = ElementType::dualDialogueCharacter;

        // Step 6: the speech that follows moves to the right-hand column.
        for (std::size_t j = i + 1; j < count; ++j) {
            // Stops at the first element that is neither ordinary dialogue nor an ordinary
            // parenthetical, so a later speech keeps its column.
            ScriptElement& next = result[j];
            if (next.type == ElementType::parenthetical) {
                next.type = ElementType::dualDialogueParenthetical;
            } else if (next.type == ElementType::dialogue) {
                next.type = ElementType::dualDialogue;
            } else {
                break;
            }
        }
    }
    return result;
}

// Makes the column of each speech element follow the last cue, in one pass and in place. Speech
// before the first cue counts as ordinary.
void settleSpeechColumns(std::vector<ScriptElement>& elements) {
    bool rightHand = false;
    for (ScriptElement& e : elements) {
        if (isAnyCharacterCue(e.type)) {
            rightHand = e.type == ElementType::dualDialogueCharacter;
        } else if (isAnyDialogueBody(e.type) || isAnyParenthetical(e.type)) {
            e.type = rightHand ? rightHandKind(e.type) : ordinaryKind(e.type);
        } else if (!speechGoesOnPast(e.type, [&e] {
                       return e.content ? QStringView(*e.content) : QStringView();
                   })) {
            // The speech has ended here, so stray dialogue further on falls back to the ordinary
            // column until another right-hand cue appears.
            rightHand = false;
        }
    }
}

bool isEmptyLineText(QStringView textWithoutMarks) {
    return text::isBlankText(textWithoutMarks);
}

}  // namespace vivevod
