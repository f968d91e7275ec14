#include "fdx/FinalDraftExporter.h"

#include "fdx/FdxText.h"
#include "model/SceneNumbering.h"

#include <algorithm>

namespace vivevod {

using namespace Qt::Literals::StringLiterals;

namespace {

// A blank line: an action, or a paragraph of no kind, with no text (empty, or nothing but
// emphasis markers, a literal "*" or "_" being escaped, and blank notes). It is not written: the
// reader puts a blank line of its own after the paragraphs that stand apart, and an empty
// paragraph would read back as one more.
bool isBlankLine(const ScriptElement& e) {
    if (e.type != ElementType::action && e.type != ElementType::none) {
        return false;
    }
    const QString content = e.content.value_or(QString());
    if (std::all_of(content.begin(), content.end(),
                    [](QChar c) { return c == u'*' || c == u'_'; })) {
        return true;
    }
    if (!content.contains(u"[["_s)) {
        return false;
    }
    // Markers and blank notes only: the paragraph would be written with nothing in it.
    const auto runs = FinalDraftExporter::parseInlineRuns(content);
    return std::all_of(runs.begin(), runs.end(), [](const FinalDraftExporter::TextRun& run) {
        return run.isNote
                   ? fdxtext::trimmedBlanks(QStringView(run.text).sliced(2).chopped(2)).isEmpty()
                   : run.text.isEmpty();
    });
}

// An action, or a paragraph of no kind, of nothing but blanks: written, it reads back as a blank
// line, which the reader puts after a heading of its own.
bool holdsOnlyBlanks(const ScriptElement& e) {
    return (e.type == ElementType::action || e.type == ElementType::none) &&
           fdxtext::isAllWhitespaceAndNewlines(e.content.value_or(QString()));
}

// The length of a content's text as shown, in UTF-16 units: what its revision marks count in.
qsizetype shownLength(const QString& content) {
    qsizetype length = 0;
    for (const auto& run : FinalDraftExporter::parseInlineRuns(content)) {
        length += run.text.size();
    }
    return length;
}

// The revision marks of a cue whose content lost `removedFront` leading and `removedBack`
// trailing UTF-16 units of its shown text (of `shownLength` units): marks move with the
// characters they cover; marks on removed characters are cut or dropped.
std::optional<RevisionRanges> shiftedRevisions(const std::optional<RevisionRanges>& revisions,
                                               qsizetype shownLength, qsizetype removedFront,
                                               qsizetype removedBack) {
    if (!revisions) {
        return std::nullopt;
    }
    const std::int64_t keepFrom = removedFront;
    const std::int64_t keepTo = std::int64_t(shownLength) - removedBack;
    RevisionRanges shifted;
    for (const auto& [key, pairs] : revisions->ranges) {
        MarkRangeList kept;
        for (const auto& pair : pairs) {
            if (pair.size() != 2 || pair[0] < 0 || pair[1] < 1 || pair[0] >= shownLength) {
                continue;
            }
            const std::int64_t end =
                pair[0] + std::min<std::int64_t>(pair[1], shownLength - pair[0]);
            const std::int64_t from = std::max(pair[0], keepFrom);
            const std::int64_t to = std::min(end, keepTo);
            if (to > from) {
                kept.push_back({from - keepFrom, to - from});
            }
        }
        if (!kept.empty()) {
            shifted.ranges.emplace(key, std::move(kept));
        }
    }
    return shifted;
}

// A cue is written without the caret of the dual-dialogue notation; its revision marks follow
// the characters that remain.
ScriptElement cleanedCue(const ScriptElement& e) {
    const QString content = e.content.value_or(QString());
    const QString t = fdxtext::trimmedBlanks(content);
    if (!t.endsWith(u'^')) {
        return e;
    }
    ScriptElement cleaned = e;
    cleaned.content = fdxtext::trimmedBlanks(QStringView(t).chopped(1));
    qsizetype leading = 0;
    while (leading < content.size() && fdxtext::isBlank(content[leading].unicode())) {
        ++leading;
    }
    const qsizetype trailing = content.size() - leading - cleaned.content->size();
    if (e.revisions) {
        cleaned.revisions = shiftedRevisions(e.revisions, shownLength(content), leading, trailing);
    }
    return cleaned;
}

// One body paragraph at the given indent, its cue already written as it is to read back.
void appendParagraph(QString& out, const ScriptElement& e, int indent,
                     const std::optional<QString>& sceneSummary) {
    const QString pad(indent, u' ');
    QString attributes = u"Type=\""_s + FinalDraftExporter::paragraphTypeName(e) + u'"';
    if (e.type == ElementType::sceneHeading && e.sceneNumber && !e.sceneNumber->isEmpty()) {
        attributes += u" Number=\""_s + FinalDraftExporter::escapeAttribute(*e.sceneNumber) + u'"';
    }
    if (e.isCentered == true) {
        attributes += u" Alignment=\"Center\""_s;
    }

    // The opening line is written first and taken back when there turns out to be no run.
    const qsizetype start = out.size();
    out += pad + u"<Paragraph "_s + attributes + u">\n"_s;
    if (sceneSummary) {
        out += pad + u"  <SceneProperties Title=\""_s +
               FinalDraftExporter::escapeAttribute(*sceneSummary) + u"\"/>\n"_s;
    }
    if (e.type == ElementType::section) {
        // A reader takes the "#" marks that open an outline paragraph's text for its depth: a
        // section whose text begins with one is written with its depth in marks before it.
        QString shown;
        for (const FinalDraftExporter::TextRun& run : FinalDraftExporter::textRuns(e)) {
            shown += run.isNote ? u"[["_s : run.text;
        }
        if (fdxtext::collapsedWhitespace(shown).startsWith(u'#')) {
            const qsizetype depth = std::clamp<std::int64_t>(e.level.value_or(1), 1, 8);
            out += FinalDraftExporter::textRunXML(
                FinalDraftExporter::TextRun{QString(depth, u'#') + u' '}, indent);
        }
    }
    if (!FinalDraftExporter::appendTextRunsXML(out, e, indent) && !sceneSummary) {
        out.truncate(start);
        out += pad + u"<Paragraph "_s + attributes + u"/>\n"_s;
        return;
    }
    out += pad + u"</Paragraph>\n"_s;
}

}  // namespace

QString FinalDraftExporter::exportDocument(const std::vector<ScriptElement>& elements,
                                           const std::map<QString, QString>& metadata,
                                           const std::optional<ProductionSettings>& production) {
    QString out;
    out += u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"_s;
    out += u"<FinalDraft DocumentType=\"Script\" Template=\"No\" Version=\"5\">\n"_s;
    if (!metadata.empty()) {
        out += titlePageXML(metadata);
    }

    std::vector<ScriptElement> prepared = migratedToDualDialogue(elements);
    markLeftDualDialogueCues(prepared);
    takeForcedSceneNumbers(prepared);

    out += u"  <Content>\n"_s;
    const std::size_t n = prepared.size();
    std::size_t p = 0;
    while (p < n) {
        const ScriptElement& e = prepared[p];
        if (isBlankLine(e)) {
            ++p;
            continue;
        }
        if (e.type == ElementType::character && e.nextElementIsDualDialogue == true) {
            if (const auto group = dualDialogueGroup(prepared, p)) {
                out += u"    <Paragraph>\n"_s;
                out += u"      <DualDialogue>\n"_s;
                for (const std::size_t member : group->members) {
                    appendParagraphXML(out, prepared[member], 8, std::nullopt);
                }
                out += u"      </DualDialogue>\n"_s;
                out += u"    </Paragraph>\n"_s;
                p = group->next;
                continue;
            }
        } else if (e.type == ElementType::sceneHeading) {
            std::vector<QString> summaries;
            std::size_t q = p + 1;
            while (q < n) {
                if (isBlankLine(prepared[q]) || holdsOnlyBlanks(prepared[q])) {
                    ++q;
                } else if (prepared[q].type == ElementType::synopsis) {
                    const QString summary =
                        fdxtext::trimmedBlanks(prepared[q].content.value_or(QString()));
                    if (!summary.isEmpty()) {
                        summaries.push_back(summary);
                    }
                    ++q;
                } else {
                    break;
                }
            }
            if (!summaries.empty()) {
                QString joined;
                for (std::size_t i = 0; i < summaries.size(); ++i) {
                    if (i > 0) {
                        joined += u' ';
                    }
                    joined += summaries[i];
                }
                appendParagraphXML(out, e, 4, joined);
                p = q;
                continue;
            }
        }
        if (e.type == ElementType::dualDialogueCharacter) {
            // A right-hand cue with no speech before it to pair with (or with no name) has no
            // block to stand in: its caret says it is one, as the reader takes a cue's caret.
            ScriptElement caretForm = cleanedCue(e);
            const QString name = caretForm.content.value_or(QString());
            caretForm.content = name.isEmpty() ? u"^"_s : name + u" ^"_s;
            appendParagraph(out, caretForm, 4, std::nullopt);
            ++p;
            continue;
        }
        appendParagraphXML(out, e, 4, std::nullopt);
        ++p;
    }
    out += u"  </Content>\n"_s;

    out += smartTypeXML(prepared);
    out += moresAndContinuedsXML(production);
    out += revisionsXML(production, prepared);
    out += sceneNumberOptionsXML(production);
    out += u"</FinalDraft>\n"_s;
    return out;
}

void FinalDraftExporter::takeForcedSceneNumbers(std::vector<ScriptElement>& elements) {
    for (ScriptElement& e : elements) {
        if (e.type != ElementType::sceneHeading || (e.sceneNumber && !e.sceneNumber->isEmpty())) {
            continue;
        }
        const QString content = e.content.value_or(QString());
        if (const std::optional<QString> forced = SceneNumbering::extractForced(content)) {
            e.sceneNumber = *forced;
            e.content = SceneNumbering::stripForced(content);
        }
    }
}

void FinalDraftExporter::markLeftDualDialogueCues(std::vector<ScriptElement>& elements) {
    for (std::size_t i = 1; i < elements.size(); ++i) {
        if (elements[i].type != ElementType::dualDialogueCharacter) {
            continue;
        }
        for (std::size_t j = i; j-- > 0;) {
            ScriptElement& e = elements[j];
            if (e.type == ElementType::dialogue || e.type == ElementType::parenthetical ||
                isBlankLine(e)) {
                continue;
            }
            if (e.type == ElementType::character) {
                e.nextElementIsDualDialogue = true;
            }
            break;
        }
    }
}

std::optional<FinalDraftExporter::DualDialogueGroup> FinalDraftExporter::dualDialogueGroup(
    const std::vector<ScriptElement>& elements, std::size_t startingAt) {
    DualDialogueGroup group;
    group.members.push_back(startingAt);
    std::size_t p = startingAt + 1;
    bool sawRightCue = false;
    for (; p < elements.size(); ++p) {
        const ScriptElement& e = elements[p];
        if (e.type == ElementType::dialogue || e.type == ElementType::parenthetical) {
            group.members.push_back(p);
        } else if (isBlankLine(e)) {
            continue;
        } else if (e.type == ElementType::dualDialogueCharacter) {
            group.members.push_back(p);
            sawRightCue = true;
            ++p;
            break;
        } else {
            return std::nullopt;
        }
    }
    if (!sawRightCue) {
        return std::nullopt;
    }
    // The right-hand speech. Blank actions are not written, so a line of plain dialogue or a
    // parenthetical that only blank actions part from it is written into the block too: it
    // would read back as part of that speech all the same.
    for (; p < elements.size(); ++p) {
        const ScriptElement& e = elements[p];
        if (e.type == ElementType::dualDialogue ||
            e.type == ElementType::dualDialogueParenthetical || e.type == ElementType::dialogue ||
            e.type == ElementType::parenthetical) {
            group.members.push_back(p);
        } else if (!isBlankLine(e)) {
            break;
        }
    }
    group.next = p;
    return group;
}

QString FinalDraftExporter::paragraphTypeName(const ScriptElement& element) {
    switch (element.type) {
        case ElementType::sceneHeading:
            return u"Scene Heading"_s;
        case ElementType::character:
        case ElementType::dualDialogueCharacter:
            return u"Character"_s;
        case ElementType::dialogue:
        case ElementType::dualDialogue:
            return u"Dialogue"_s;
        case ElementType::parenthetical:
        case ElementType::dualDialogueParenthetical:
            return u"Parenthetical"_s;
        case ElementType::transition:
            return u"Transition"_s;
        case ElementType::section: {
            const std::int64_t depth = std::clamp<std::int64_t>(element.level.value_or(1), 1, 8);
            return u"Outline "_s + QString::number(depth);
        }
        case ElementType::action:
        case ElementType::pageBreak:
        case ElementType::lyric:
        case ElementType::synopsis:
        case ElementType::none:
            break;
    }
    return u"Action"_s;
}

QString FinalDraftExporter::paragraphXML(const ScriptElement& element, int indent,
                                         const std::optional<QString>& sceneSummary) {
    QString out;
    appendParagraphXML(out, element, indent, sceneSummary);
    return out;
}

void FinalDraftExporter::appendParagraphXML(QString& out, const ScriptElement& element, int indent,
                                            const std::optional<QString>& sceneSummary) {
    if (element.type == ElementType::pageBreak) {
        out += QString(indent, u' ') + u"<Paragraph Type=\"Action\" StartsNewPage=\"Yes\"/>\n"_s;
        return;
    }
    appendParagraph(out, isAnyCharacterCue(element.type) ? cleanedCue(element) : element, indent,
                    sceneSummary);
}

}  // namespace vivevod
