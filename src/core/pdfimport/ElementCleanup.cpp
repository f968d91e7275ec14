/*
 * Finishes the assembled elements in two passes, each reading one list and building a new one. The
 * first walks the elements with a little state about the current speaker: it drops a cue that
 * merely repeats the speaker of a running speech and joins the dialogue after it to the dialogue
 * before. The second looks at each element and its successor and decides from their types whether
 * an empty action goes between them.
 */
#include "pdfimport/ElementCleanup.h"

#include "pdfimport/PdfImportText.h"
#include "pdfimport/Shapes.h"

namespace vivevod {

namespace {

QString trimmedContent(const ScriptElement& element) {
    return pdfimport::trimmedSpacesAndTabs(element.content.value_or(QString()));
}

// The type must be action, since the separator pass recognises an existing separator as an action
// with blank content.
ScriptElement blankSeparator() {
    ScriptElement blank;
    blank.type = ElementType::action;
    blank.content = QStringLiteral("");
    return blank;
}

}  // namespace

std::vector<ScriptElement> ElementCleanup::mergeContinuations(
    const std::vector<ScriptElement>& elements) {
    std::vector<ScriptElement> out;
    out.reserve(elements.size());
    // The latest cue's name without its continued extension, so that it can be compared with the
    // base name of the next cue.
    std::optional<QString> lastCue;
    bool sawAction = false;
    bool inDialogueRun = false;
    bool mergePending = false;
    const auto appendCue = [&](ScriptElement cue, const QString& name) {
        out.push_back(std::move(cue));
        lastCue = name;
        sawAction = false;
        inDialogueRun = false;
        mergePending = false;
    };
    for (const ScriptElement& element : elements) {
        const QString content = element.content.value_or(QString());
        switch (element.type) {
            case ElementType::action:
                out.push_back(element);
                // A blank action changes no state, so an empty paragraph between the halves of a
                // speech does not stop them from being merged.
                if (!trimmedContent(element).isEmpty()) {
                    sawAction = true;
                    mergePending = false;
                    inDialogueRun = false;
                }
                break;
            case ElementType::character:
            case ElementType::dualDialogueCharacter: {
                ScriptElement cue = element;
                const std::optional<Shapes::Match> match =
                    Shapes::firstMatch(Shapes::contdSuffixShape(), content);
                if (!match) {
                    const QString name = pdfimport::trimmedSpacesAndTabs(content);
                    cue.content = name;
                    appendCue(std::move(cue), name);
                    break;
                }
                const QString extension = pdfimport::trimmedSpacesAndTabs(
                    QStringView(content).sliced(match->start, match->end - match->start));
                const QString base = pdfimport::trimmedSpacesAndTabs(
                    Shapes::removingAllMatches(Shapes::contdSuffixShape(), content));
                // The same speaker goes on without interruption, so the cue is not copied to the
                // output. mergePending tells the next dialogue to join the earlier one.
                if (inDialogueRun && lastCue && base == *lastCue) {
                    mergePending = true;
                    inDialogueRun = true;
                    break;
                }
                // The extension survives only if the same speaker returns after action. With
                // "(CONT'D)" as the match, ANNA, dialogue, action, "ANNA (CONT'D)" keeps it; after
                // another speaker's cue it is reduced to "ANNA".
                const bool resumes = lastCue && base == *lastCue && sawAction;
                cue.content = resumes ? base + u' ' + extension : base;
                appendCue(std::move(cue), base);
                break;
            }
            case ElementType::dialogue:
            case ElementType::dualDialogue: {
                bool merged = false;
                if (mergePending && inDialogueRun) {
                    std::size_t found = out.size();
                    // The search runs backwards for the latest dialogue of the same type, so
                    // ordinary and dual speeches are never mixed.
                    for (std::size_t j = out.size(); j-- > 0;) {
                        if (out[j].type == element.type) {
                            found = j;
                            break;
                        }
                    }
                    if (found < out.size()) {
                        bool onlyBlanksAfter = true;
                        for (std::size_t j = found + 1; j < out.size(); ++j) {
                            // Anything but blanks in between forbids the merge. With a "(beat)"
                            // there, the dialogue stays an element of its own, still under the
                            // first cue.
                            onlyBlanksAfter = onlyBlanksAfter && trimmedContent(out[j]).isEmpty();
                        }
                        if (onlyBlanksAfter) {
                            out.erase(out.begin() + std::ptrdiff_t(found + 1), out.end());
                            out[found].content = pdfimport::trimmedSpacesAndTabs(
                                out[found].content.value_or(QString()) + u' ' + content);
                            merged = true;
                        }
                    }
                }
                if (!merged) {
                    out.push_back(element);
                }
                inDialogueRun = true;
                mergePending = false;
                break;
            }
            case ElementType::parenthetical:
            case ElementType::dualDialogueParenthetical:
                out.push_back(element);
                // mergePending is left alone here; the parenthetical now in the output blocks the
                // merge by itself.
                inDialogueRun = true;
                break;
            default:
                out.push_back(element);
                // Other types end the speech, but lastCue and sawAction stay until the next cue.
                inDialogueRun = false;
                mergePending = false;
                break;
        }
    }
    return out;
}

std::vector<ScriptElement> ElementCleanup::insertBlankSeparators(
    const std::vector<ScriptElement>& elements) {
    std::vector<ScriptElement> out;
    // At most one separator follows an element, so twice the size is enough.
    out.reserve(elements.size() * 2);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const ScriptElement& element = elements[i];
        out.push_back(element);
        if (i + 1 == elements.size() || trimmedContent(element).isEmpty()) {
            continue;
        }
        const ScriptElement& following = elements[i + 1];
        // A blank already stands here; a second one would double the gap. Running the pass on its
        // own output therefore adds nothing.
        if (following.type == ElementType::action && trimmedContent(following).isEmpty()) {
            continue;
        }
        bool separate = false;
        switch (element.type) {
            case ElementType::sceneHeading:
            case ElementType::action:
            case ElementType::transition:
                // The second speech of a dual pair must follow the first directly, so no blank
                // goes before its cue.
                separate = following.type != ElementType::dualDialogueCharacter;
                break;
            case ElementType::dialogue:
                separate = following.type != ElementType::parenthetical &&
                           following.type != ElementType::dualDialogueCharacter &&
                           following.type != ElementType::dialogue;
                break;
            // A cue or parenthetical gets no separator, which keeps it attached to its speech.
            default:
                break;
        }
        if (separate) {
            out.push_back(blankSeparator());
        }
    }
    return out;
}

}  // namespace vivevod
