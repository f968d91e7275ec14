/*
 * Turns a script and a set of canonical names into the rows of a cue script by going over the
 * element list several times. The actor's cues and speech bodies get their roles first; then a
 * search back from each cue finds the line before it and that line's speaker. Those roles decide
 * which scene headings are kept, and a final walk in script order emits the rows, with an elision
 * where text was skipped. The order matters: the search back relies on the actor's roles being
 * complete, and the choice of headings on all roles being set.
 */
#include "analysis/CueScriptPlanner.h"

#include "model/CueNameRules.h"
#include "text/ScreenplayText.h"

#include <map>

namespace vivevod {

namespace {

// What an element does in the cue script. An element gets at most one role, and `none` leaves it
// out unless it is the heading of a kept scene.
enum class Role : std::uint8_t { none, actorCue, actorBody, cueInSpeaker, cueIn };

bool isSpeechBody(ElementType type) {
    switch (type) {
        case ElementType::dialogue:
        case ElementType::parenthetical:
        case ElementType::dualDialogue:
        case ElementType::dualDialogueParenthetical:
        case ElementType::lyric:
            return true;
        default:
            return false;
    }
}

// Narrower than isSpeechBody(): a parenthetical belongs to the speech but does not count as one of
// the actor's lines.
bool isSpokenLine(ElementType type) {
    return type == ElementType::dialogue || type == ElementType::dualDialogue ||
           type == ElementType::lyric;
}

// Dialogue and parentheticals of either column: what a speaker search walks past.
bool isDialogueOrParenthetical(ElementType type) {
    return isAnyDialogueBody(type) || isAnyParenthetical(type);
}

bool hasText(const ScriptElement& element) {
    return element.type != ElementType::pageBreak &&
           !text::isBlankText(element.content.value_or(QString()));
}

// The last `words` words of the text joined by single spaces; all of them when there are fewer.
QString tail(const QString& text, std::int64_t words) {
    if (words < 1) {
        return QString();
    }
    const std::vector<QString> pieces = text::splitAtWhiteSpace(text);
    // With five pieces and words = 3, first is 2. Comparing before subtracting keeps the unsigned
    // difference from wrapping when more words are asked for than exist.
    const std::size_t first =
        std::uint64_t(words) < pieces.size() ? pieces.size() - std::size_t(words) : 0;
    QString result;
    for (std::size_t i = first; i < pieces.size(); ++i) {
        if (!result.isEmpty()) {
            result.append(u' ');
        }
        result.append(pieces[i]);
    }
    return result;
}

}  // namespace

CueScriptPlanner::CueScriptPlan CueScriptPlanner::plan(const Script& script,
                                                       const std::set<QString>& characters,
                                                       const Options& options) {
    const std::vector<ScriptElement>& elements = script.elements;
    const qsizetype n = qsizetype(elements.size());
    if (n == 0) {
        return CueScriptPlan::empty();
    }
    const auto at = [&elements](qsizetype i) -> const ScriptElement& {
        return elements[std::size_t(i)];
    };

    CueScriptPlan plan;
    std::vector<qsizetype> headings;
    for (qsizetype i = 0; i < n; ++i) {
        if (at(i).type == ElementType::sceneHeading) {
            headings.push_back(i);
        }
    }
    plan.totalSceneCount = qsizetype(headings.size());
    // Without characters the plan has no rows but still reports the number of scenes.
    if (characters.empty()) {
        return plan;
    }

    // The actor's speeches: each matching cue and the speech-body elements right after it.
    std::vector<Role> roles(std::size_t(n), Role::none);
    const auto roleOf = [&roles](qsizetype i) -> Role& { return roles[std::size_t(i)]; };
    std::vector<qsizetype> actorCues;
    for (qsizetype i = 0; i < n;) {
        const ScriptElement& element = at(i);
        if (!isAnyCharacterCue(element.type)) {
            ++i;
            continue;
        }
        const QString name = canonicalCueName(element.content.value_or(QString()));
        if (name.isEmpty() || !characters.contains(name)) {
            ++i;
            continue;
        }
        roleOf(i) = Role::actorCue;
        actorCues.push_back(i);
        qsizetype j = i + 1;
        for (; j < n && isSpeechBody(at(j).type); ++j) {
            roleOf(j) = Role::actorBody;
            if (isSpokenLine(at(j).type) && hasText(at(j))) {
                ++plan.actorLineCount;
            }
        }
        // Resumes at the element that ended the speech, which may itself be a cue and must be
        // tested. A cue at 4 with bodies at 5 and 6 continues at 7.
        i = j;
    }

    // The cue-in before each of the actor's cues and, for dialogue, the cue of its speaker.
    std::map<qsizetype, qsizetype> speakerOfCueIn;
    for (const qsizetype k : actorCues) {
        // Blank elements and page breaks are passed over, so the cue-in is the nearest element
        // with text.
        qsizetype j = k - 1;
        while (j >= 0 && !hasText(at(j))) {
            --j;
        }
        // A cue that opens a scene has no cue-in. A role already set here means that the actor's
        // own speech comes just before, so no one else cues this one.
        if (j < 0 || at(j).type == ElementType::sceneHeading || roleOf(j) != Role::none) {
            continue;
        }
        roleOf(j) = Role::cueIn;
        if (!isAnyDialogueBody(at(j).type)) {
            continue;
        }
        // Looks back through the speech for its cue, past parentheticals and blank elements. Other
        // text, such as action, ends the search, and the cue-in is then printed without a speaker.
        for (qsizetype m = j - 1; m >= 0; --m) {
            const ScriptElement& candidate = at(m);
            if (isAnyCharacterCue(candidate.type)) {
                // A cue that already has a role keeps it, but the link is still recorded because
                // the elision test below needs it.
                if (roleOf(m) == Role::none) {
                    roleOf(m) = Role::cueInSpeaker;
                }
                speakerOfCueIn[j] = m;
                break;
            }
            if (hasText(candidate) && !isDialogueOrParenthetical(candidate.type)) {
                break;
            }
        }
    }

    // Kept scenes: those with any role inside them (after the heading, before the next one).
    std::set<qsizetype> keptHeadings;
    for (std::size_t s = 0; s < headings.size(); ++s) {
        // The last scene runs to the end of the script. Elements before the first heading belong
        // to no scene, so roles there keep no heading.
        const qsizetype end = s + 1 < headings.size() ? headings[s + 1] : n;
        for (qsizetype i = headings[s] + 1; i < end; ++i) {
            if (roleOf(i) != Role::none) {
                keptHeadings.insert(headings[s]);
                break;
            }
        }
    }
    plan.keptSceneCount = qsizetype(keptHeadings.size());

    // textBefore[i]: the number of elements with text among the first i elements.
    std::vector<qsizetype> textBefore(std::size_t(n) + 1, 0);
    for (qsizetype i = 0; i < n; ++i) {
        textBefore[std::size_t(i) + 1] = textBefore[std::size_t(i)] + (hasText(at(i)) ? 1 : 0);
    }

    // Index of the last element that got a row. It is empty at first, so text left out before the
    // first row gives no elision.
    std::optional<qsizetype> previous;
    for (qsizetype idx = 0; idx < n; ++idx) {
        const bool isKeptHeading = keptHeadings.contains(idx);
        const Role role = roleOf(idx);
        if (!isKeptHeading && role == Role::none) {
            continue;
        }
        plan.includedElementIndices.insert(plan.includedElementIndices.end(), idx);
        if (previous && *previous + 1 < idx) {
            // Counts text strictly between the two rows: with previous = 2 and idx = 6,
            // textBefore[6] - textBefore[3] covers elements 3, 4 and 5.
            const bool textBetween =
                textBefore[std::size_t(idx)] - textBefore[std::size_t(*previous) + 1] > 0;
            const auto speaker = speakerOfCueIn.find(idx);
            const bool underItsSpeaker =
                speaker != speakerOfCueIn.end() && speaker->second == *previous;
            // Skipped lines between a speaker's cue and the cue-in belong to the same speech and
            // are not marked. With the speaker at 10 and the cue-in at 12, a line at 11 gives no
            // elision.
            if (textBetween && !underItsSpeaker) {
                plan.rows.push_back(Row::elision());
            }
        }
        if (isKeptHeading) {
            plan.rows.push_back(Row::sceneHeading(idx));
        } else {
            switch (role) {
                case Role::actorCue:
                    plan.rows.push_back(Row::actorCue(idx));
                    break;
                case Role::actorBody:
                    plan.rows.push_back(Row::actorBody(idx));
                    break;
                case Role::cueInSpeaker:
                    plan.rows.push_back(Row::cueInSpeaker(idx));
                    break;
                case Role::cueIn:
                    // With tailOnly and a word count below 1 the tail is present but empty, which
                    // differs from the absent tail of a full cue-in.
                    plan.rows.push_back(Row::cueIn(
                        idx, options.tailOnly
                                 ? std::optional<QString>(tail(at(idx).content.value_or(QString()),
                                                               options.tailWordCount))
                                 : std::nullopt));
                    break;
                case Role::none:
                    break;
            }
        }
        previous = idx;
    }
    return plan;
}

}  // namespace vivevod
