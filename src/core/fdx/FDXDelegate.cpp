/*
 * Turns XML element starts, character data and element ends into script elements, title-page lines
 * and production settings. The start handler sets flags, depths and attribute values, the
 * character handler appends to the buffer those flags select, and the end handler closes it. In
 * the body a styled run moves from its own buffer into the paragraph buffer, where emphasis
 * markers, revision spans and notes are written as inline notation; the paragraph's end then picks
 * the script elements by paragraph type and clears the paragraph state. Calls must arrive in
 * document order, since each depends on the flags and counters left by earlier ones.
 */
#include "fdx/FDXDelegate.h"

#include "fdx/FdxText.h"

#include <QStringList>

#include <algorithm>

namespace vivevod {

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps a missing attribute (nullopt) apart from one that is present but empty; callers rely on
// this for their fallbacks. The name is matched with any prefix included.
std::optional<QString> attribute(const QXmlStreamAttributes& attributes, QStringView name) {
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.qualifiedName() == name) {
            return a.value().toString();
        }
    }
    return std::nullopt;
}

// The comparison is exact, so callers lower-case the value first wherever case must not matter.
bool isOneOf(QStringView value, std::initializer_list<QStringView> choices) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

ScriptElement makeElement(ElementType type, QString content) {
    ScriptElement element;
    element.type = type;
    element.content = std::move(content);
    return element;
}

// A title-page paragraph as the lines of a value: each line trimmed, empty lines dropped. The
// writer puts each line of a value in a paragraph of its own, so a value reads back the same.
QString titlePageText(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    // The loop runs one step past the last character so that the final line, which has no break
    // after it, is also taken. "A\n\n B " gives "A", an empty line that is dropped, and "B",
    // joined as "A\nB".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // A character ends a line when it counts as white space but not as a blank; blanks stay
        // inside the line and are trimmed only at its ends.
        if (i < text.size() && !(text::isWhitespaceOrNewline(text[i]) && !text::isBlank(text[i]))) {
            continue;
        }
        const QString line =
            fdxtext::trimmedWhitespaceAndNewlines(QStringView(text).sliced(start, i - start));
        if (!line.isEmpty()) {
            lines.append(line);
        }
        start = i + 1;
    }
    return lines.join(u'\n');
}

}  // namespace

FDXDelegate::InlineStyle FDXDelegate::parseInlineStyle(QStringView style) {
    InlineStyle result;
    // Pieces are trimmed and lower-cased, so their order, case and surrounding blanks do not
    // matter: "italic + BOLD" sets both flags.
    for (QStringView piece : style.split(u'+', Qt::SkipEmptyParts)) {
        const QString word = fdxtext::lowerCased(fdxtext::trimmedBlanks(piece));
        if (word == u"bold") {
            result.bold = true;
        } else if (word == u"italic") {
            result.italic = true;
        } else if (word == u"underline") {
            result.underline = true;
        }
    }
    return result;
}

std::optional<bool> FDXDelegate::parseFlag(const QXmlStreamAttributes& attributes,
                                           QStringView name) {
    const std::optional<QString> value = attribute(attributes, name);
    if (!value) {
        return std::nullopt;
    }
    // The lower-cased temporary lives until the end of this expression, which keeps the view
    // passed to isOneOf valid.
    return isOneOf(fdxtext::lowerCased(*value), {u"yes", u"true", u"1"});
}

void FDXDelegate::parseError(const QString& description) {
    if (!fatalError) {
        fatalError = FinalDraftImporter::ImportError::parseFailure(description);
    }
}

void FDXDelegate::startElement(QStringView name, const QXmlStreamAttributes& attributes) {
    // Production settings are accepted only where this holds, so elements of the same names inside
    // the body or the title page leave the settings alone.
    const bool outsideBodyAndTitlePage = !inContent && !inTitlePage;

    if (name == u"FinalDraft") {
        sawFinalDraft = true;
    } else if (name == u"TitlePage") {
        inTitlePage = true;
    } else if (isOneOf(name, {u"HeaderAndFooter", u"Header", u"Footer"})) {
        // The three names share one counter, so a Header inside a HeaderAndFooter raises it to 2
        // and title-page text is skipped until both have ended.
        ++inHeaderFooterDepth;
    } else if (name == u"Content") {
        // A Content element inside the title page is not the script body; endElement makes the
        // same test, so the two stay paired.
        if (!inTitlePage) {
            inContent = true;
            sawContent = true;
        }
    } else if (name == u"SceneProperties") {
        // Only the outermost SceneProperties of a body paragraph supplies the title, which is why
        // the depth is tested before it is raised. The title waits in pendingSceneTitle until
        // finishParagraph knows whether the paragraph is a scene heading.
        if (scenePropertiesDepth == 0 && inContent && inParagraph) {
            const QString title =
                fdxtext::trimmedBlanks(attribute(attributes, u"Title").value_or(QString()));
            if (!title.isEmpty()) {
                pendingSceneTitle = title;
            }
        }
        // Raised even when no title was taken, because every end of this element lowers it again.
        ++scenePropertiesDepth;
    } else if (name == u"Revisions") {
        if (outsideBodyAndTitlePage) {
            inRevisionsSection = true;
            revisionsActiveSet = fdxtext::parseDecimalInteger(
                attribute(attributes, u"ActiveSet").value_or(QString()));
            revisionsMarkLocation = attribute(attributes, u"Location");
            // Assigned only when the attribute is present, so an element without it leaves an
            // earlier value in place.
            if (const auto mode = parseFlag(attributes, u"RevisionMode")) {
                revisionsMode = mode;
            }
        }
    } else if (name == u"Revision") {
        if (inRevisionsSection) {
            const std::optional<std::int64_t> id =
                fdxtext::parseDecimalInteger(attribute(attributes, u"ID").value_or(QString()));
            // A revision set without a readable ID is dropped whole.
            if (id) {
                ProductionSettings::RevisionSet set;
                set.id = *id;
                if (const auto n = attribute(attributes, u"Name")) {
                    const QString trimmed = fdxtext::trimmedBlanks(*n);
                    if (!trimmed.isEmpty()) {
                        set.name = trimmed;
                    }
                }
                set.color = attribute(attributes, u"PageColor");
                // Color is the fallback for a missing PageColor; a PageColor that is present but
                // empty still wins.
                if (!set.color) {
                    set.color = attribute(attributes, u"Color");
                }
                set.mark = attribute(attributes, u"Mark");
                if (const auto style = attribute(attributes, u"Style");
                    style && !style->isEmpty()) {
                    set.style = style;
                }
                if (const auto full = attribute(attributes, u"FullRevision")) {
                    set.fullRevision = isOneOf(fdxtext::lowerCased(*full), {u"yes", u"true"});
                }
                revisionSets.push_back(std::move(set));
            }
        }
    } else if (name == u"DialogueBreaks") {
        if (outsideBodyAndTitlePage) {
            ProductionSettings::DialogueBreaks breaks;
            breaks.automaticCharacterContinueds =
                parseFlag(attributes, u"AutomaticCharacterContinueds");
            breaks.bottomOfPage = parseFlag(attributes, u"BottomOfPage");
            breaks.topOfNext = parseFlag(attributes, u"TopOfNext");
            breaks.dialogueBottom = attribute(attributes, u"DialogueBottom");
            breaks.dialogueTop = attribute(attributes, u"DialogueTop");
            dialogueBreaks = std::move(breaks);
        }
    } else if (name == u"SceneBreaks") {
        if (outsideBodyAndTitlePage) {
            ProductionSettings::SceneBreaks breaks;
            breaks.continuedNumber = parseFlag(attributes, u"ContinuedNumber");
            breaks.sceneBottomOfPage = parseFlag(attributes, u"SceneBottomOfPage");
            breaks.sceneTopOfNext = parseFlag(attributes, u"SceneTopOfNext");
            breaks.sceneBottom = attribute(attributes, u"SceneBottom");
            breaks.sceneTop = attribute(attributes, u"SceneTop");
            sceneBreaks = std::move(breaks);
        }
    } else if (name == u"SceneNumberOptions") {
        if (outsideBodyAndTitlePage && !attributes.isEmpty()) {
            std::map<QString, QString> options;
            // Only names the writer can write back are kept.
            for (const QXmlStreamAttribute& a : attributes) {
                if (fdxtext::isAttributeName(a.qualifiedName())) {
                    options[a.qualifiedName().toString()] = a.value().toString();
                }
            }
            // When no name qualifies, the options stay absent rather than becoming an empty map.
            if (!options.empty()) {
                sceneNumberOptions = std::move(options);
            }
        }
    } else if (name == u"ScriptNote") {
        // Nested notes share one buffer: it is cleared at the outermost start and read at the
        // outermost end, so inner text becomes part of the outer note.
        if (scriptNoteDepth == 0) {
            scriptNoteBuffer.clear();
        }
        ++scriptNoteDepth;
    } else if (name == u"Paragraph") {
        // Paragraphs inside scene properties or notes must not touch the state of the body
        // paragraph around them. endElement skips their ends by the same test; without that
        // pairing an inner end would finish the outer paragraph early.
        if (scenePropertiesDepth > 0 || scriptNoteDepth > 0) {
            return;
        }
        if (inTitlePage && inHeaderFooterDepth == 0) {
            titlePageAlignment = attribute(attributes, u"Alignment").value_or(u"Left"_s);
            titlePageTextBuffer.clear();
        }
        if (inContent) {
            inParagraph = true;
            // The type is normalised here, so finishParagraph can compare against lower-case
            // names. A missing type stays absent and is handled there like an unknown one.
            if (const auto type = attribute(attributes, u"Type")) {
                paragraphType = fdxtext::lowerCased(fdxtext::trimmedBlanks(*type));
            } else {
                paragraphType.reset();
            }
            paragraphStartsNewPage = isOneOf(
                fdxtext::lowerCased(attribute(attributes, u"StartsNewPage").value_or(QString())),
                {u"true", u"yes"});
            paragraphSceneNumber = attribute(attributes, u"Number");
            if (!paragraphSceneNumber) {
                paragraphSceneNumber = attribute(attributes, u"SceneNumber");
            }
            paragraphIsCentered =
                fdxtext::lowerCased(attribute(attributes, u"Alignment").value_or(QString())) ==
                u"center";
            paragraphSawTextRun = false;
            // A paragraph that starts inside another one, as within a dual-dialogue block, takes
            // over this state. The outer paragraph's later end then finds no type and no text and
            // adds no element.
            paragraphTextBuffer.clear();
        }
    } else if (name == u"Text") {
        if (scenePropertiesDepth > 0 || scriptNoteDepth > 0) {
            return;
        }
        currentRevisionId = attribute(attributes, u"RevisionID");
        currentTextStyle = parseInlineStyle(attribute(attributes, u"Style").value_or(QString()));
        // Revision and style are noted for any Text, but a run is opened only in a body paragraph;
        // title-page text goes to its own buffer without markers.
        if (inContent && inParagraph && !inTitlePage) {
            inTextRun = true;
            paragraphSawTextRun = true;
            textRunBuffer.clear();
        }
    } else if (name == u"DualDialogue") {
        ++dualDialogueDepth;
        // Counting restarts here, so the first cue of the block becomes 1 and the caret starts
        // with the second.
        dualCharacterCount = 0;
    }
}

void FDXDelegate::characters(QStringView text) {
    // The order of these tests decides where text goes: scene properties discard it, then notes,
    // the title page and the body claim it in turn. Text is appended, not assigned, because an XML
    // reader may deliver one stretch in several pieces.
    if (scenePropertiesDepth > 0) {
        return;
    }
    if (scriptNoteDepth > 0) {
        scriptNoteBuffer += text;
        return;
    }
    if (inTitlePage) {
        if (inHeaderFooterDepth == 0) {
            titlePageTextBuffer += text;
        }
        return;
    }
    if (!inContent || !inParagraph) {
        return;
    }
    if (inTextRun) {
        textRunBuffer += text;
        return;
    }
    // Text directly inside the paragraph: white space between runs is layout, not text.
    if (fdxtext::isAllWhitespaceAndNewlines(text) &&
        (paragraphSawTextRun || paragraphTextBuffer.isEmpty())) {
        return;
    }
    // Direct text has no style, so open emphasis is closed before it. White space gets this far
    // only when the buffer already holds something and no run has started, as between two pieces
    // of direct text.
    switchOpenStyle(InlineStyle{});
    paragraphTextBuffer += fdxtext::escapedNotation(text);
}

void FDXDelegate::endElement(QStringView name) {
    if (name == u"TitlePage") {
        inTitlePage = false;
    } else if (isOneOf(name, {u"HeaderAndFooter", u"Header", u"Footer"})) {
        inHeaderFooterDepth = std::max(0, inHeaderFooterDepth - 1);
    } else if (name == u"Content") {
        if (!inTitlePage) {
            inContent = false;
        }
    } else if (name == u"SceneProperties") {
        scenePropertiesDepth = std::max(0, scenePropertiesDepth - 1);
    } else if (name == u"Revisions") {
        inRevisionsSection = false;
    } else if (name == u"ScriptNote") {
        closeScriptNote();
    } else if (name == u"Paragraph") {
        // Mirrors the test in startElement, so the end of a skipped paragraph is skipped too.
        if (scenePropertiesDepth > 0 || scriptNoteDepth > 0) {
            return;
        }
        // This also runs for paragraphs outside the body; their buffers were never filled and
        // their type is absent, so no element results.
        if (!inTitlePage) {
            finishParagraph();
        } else if (inHeaderFooterDepth == 0) {
            // A title-page paragraph without text still gives an entry, with its alignment and an
            // empty string.
            titlePageLines.push_back({titlePageAlignment, titlePageText(titlePageTextBuffer)});
            titlePageTextBuffer.clear();
        }
    } else if (name == u"Text") {
        // Mirrors the test at the start of Text; resetting here for a skipped Text would wipe the
        // style of a run still open around it.
        if (scenePropertiesDepth > 0 || scriptNoteDepth > 0) {
            return;
        }
        if (inTextRun) {
            flushTextRun();
            inTextRun = false;
        }
        currentRevisionId.reset();
        currentTextStyle = InlineStyle{};
    } else if (name == u"DualDialogue") {
        dualDialogueDepth = std::max(0, dualDialogueDepth - 1);
        if (dualDialogueDepth == 0) {
            dualCharacterCount = 0;
        }
    }
}

// Requires openStyle to match the markers already in paragraphTextBuffer, so both change together
// at the end. Bold "a", then bold italic "b", then plain gives "**", "*" and "***" in turn:
// "**a*b***". Asking for the style already open adds nothing, which lets equal neighbouring runs
// share one pair of markers.
void FDXDelegate::switchOpenStyle(const InlineStyle& target) {
    if (target == openStyle) {
        return;
    }
    QString markers;
    if (openStyle.isPlain()) {
        // Opening: bold, italic, underline.
        if (target.bold) {
            markers += u"**";
        }
        if (target.italic) {
            markers += u'*';
        }
        if (target.underline) {
            markers += u'_';
        }
    } else if (target.isPlain()) {
        // Closing, in the reverse order.
        if (openStyle.underline) {
            markers += u'_';
        }
        if (openStyle.italic) {
            markers += u'*';
        }
        if (openStyle.bold) {
            markers += u"**";
        }
    } else {
        // One group of asterisks switches exactly the changed bold and italic flags.
        const bool bold = openStyle.bold != target.bold;
        const bool italic = openStyle.italic != target.italic;
        // Going from bold to italic changes both flags, so a single "***" closes one and opens the
        // other: "**a***b*".
        if (bold && italic) {
            markers += u"***";
        } else if (bold) {
            markers += u"**";
        } else if (italic) {
            markers += u'*';
        }
        // Underline has its own marker and switches independently of the asterisks.
        if (openStyle.underline != target.underline) {
            markers += u'_';
        }
    }
    paragraphTextBuffer += markers;
    openStyle = target;
}

void FDXDelegate::flushTextRun() {
    // The buffer is emptied even on the early return. An empty run writes no markers, so open
    // emphasis carries on across it.
    const QString taken = std::exchange(textRunBuffer, QString());
    if (taken.isEmpty()) {
        return;
    }
    // Only the run's own text is escaped; markers and revision tags are appended separately, so
    // they remain notation.
    const QString text = fdxtext::escapedNotation(taken);
    // A run of white space only is never wrapped in markers of its own; it joins the open
    // emphasis when that is its own style.
    const bool blank = fdxtext::trimmedWhitespaceAndNewlines(taken).isEmpty();
    // Three cases: a blank run in a style other than the open one becomes plain and closes the
    // emphasis, a blank run in the open style stays inside it, and a run with visible text uses
    // its own style. Bold "a", italic " ", bold "b" gives "**a** **b**", while an all-bold
    // sequence gives "**a b**".
    const InlineStyle style = blank && currentTextStyle != openStyle ? InlineStyle{}
                              : blank                                ? openStyle
                                                                     : currentTextStyle;
    // A missing or empty ID and the ID "0" all count as unrevised text.
    if (currentRevisionId && !currentRevisionId->isEmpty() && *currentRevisionId != u"0") {
        // A revision span holds its own emphasis, opened and closed inside it.
        switchOpenStyle(InlineStyle{});
        paragraphTextBuffer += u"{{r id:"_s + *currentRevisionId + u",type:add}}"_s;
        // Bold "x" with revision ID 2 becomes "{{r id:2,type:add}}**x**{{/r}}". Emphasis is closed
        // on both sides of the span, so neighbouring runs of the same style do not join across its
        // tags.
        switchOpenStyle(blank ? InlineStyle{} : currentTextStyle);
        paragraphTextBuffer += text;
        switchOpenStyle(InlineStyle{});
        paragraphTextBuffer += u"{{/r}}"_s;
        return;
    }
    switchOpenStyle(style);
    paragraphTextBuffer += text;
}

void FDXDelegate::closeScriptNote() {
    // Only the end of the outermost note goes further; inner ends just lower the depth.
    scriptNoteDepth = std::max(0, scriptNoteDepth - 1);
    if (scriptNoteDepth != 0) {
        return;
    }
    const QString note = fdxtext::collapsedWhitespace(scriptNoteBuffer);
    scriptNoteBuffer.clear();
    // Notes without text, and notes that end outside the body, leave no trace.
    if (note.isEmpty() || !inContent) {
        return;
    }
    // The note notation ends at the first "]]": a note's own "]]" is parted and a closing "]" of
    // its own is kept apart from the notation's, so the note reads back whole.
    QString body = fdxtext::escapedNotation(note);
    // One pass is not enough for odd runs of brackets: "]]]" becomes "] ]]" and only the second
    // pass gives "] ] ]".
    while (body.contains(u"]]"_s)) {
        body.replace(u"]]"_s, u"] ]"_s);
    }
    // A body of "see [1]" is written as "[[see [1] ]]", so the first "]]" is the real end.
    if (body.endsWith(u']')) {
        body += u' ';
    }
    const QString enclosed = u"[["_s + body + u"]]"_s;
    if (inParagraph) {
        // Whether the text so far ends in white space is read before the emphasis closes: the
        // closing markers are not text.
        const bool spaceBefore =
            !paragraphTextBuffer.isEmpty() &&
            !fdxtext::isWhitespaceOrNewline(paragraphTextBuffer.back().unicode());
        switchOpenStyle(InlineStyle{});
        // A space is added when the text before the note does not already end in white space.
        // Together with the one after the note it keeps the note off the words around it;
        // finishParagraph later reduces doubled spaces to one.
        if (spaceBefore) {
            paragraphTextBuffer += u' ';
        }
        paragraphTextBuffer += enclosed + u' ';
    } else {
        // A note between paragraphs has no text to sit in, so it becomes an action element of its
        // own.
        elements.push_back(makeElement(ElementType::action, enclosed));
        appendBlankAction();
    }
}

void FDXDelegate::appendSection(const QString& text, std::int64_t level) {
    // Leading "#" marks give the section's depth, as in an outline paragraph, and are not part of
    // its text (the writer keeps the depth in the paragraph type).
    qsizetype hashes = 0;
    while (hashes < text.size() && text[hashes] == u'#') {
        ++hashes;
    }
    // When the text is nothing but "#" marks the slice is empty, and the section is kept with
    // empty content.
    ScriptElement section =
        makeElement(ElementType::section, fdxtext::trimmedBlanks(QStringView(text).sliced(hashes)));
    // The deepest of the candidates wins and 1 is the floor: "## Chase" at level 1 becomes "Chase"
    // at level 2, "# Chase" at level 3 stays at 3, and "outline 0" gives 1. The explicit template
    // type lets the differing integer types be compared.
    section.level = std::max<std::int64_t>({1, level, std::int64_t(hashes)});
    elements.push_back(std::move(section));
    appendBlankAction();
}

ScriptElement FDXDelegate::speechLine(ElementType type, const QString& text) const {
    // A line of a speech keeps its centring, as the writer gives it to a centred speech line.
    ScriptElement line = makeElement(type, text);
    if (paragraphIsCentered) {
        line.isCentered = true;
    }
    return line;
}

// An empty action element stands for the blank line after a finished block. Cues and
// parentheticals do not get one, so that a speech stays together up to its dialogue.
void FDXDelegate::appendBlankAction() {
    elements.push_back(makeElement(ElementType::action, {}));
}

void FDXDelegate::finishParagraph() {
    // Closing markers must be in the buffer before the text is taken from it, or emphasis running
    // to the paragraph's end would stay open.
    switchOpenStyle(InlineStyle{});
    // Every run of white space in a paragraph's text is one space, line breaks included, whatever
    // the paragraph's kind: an XML writer that wraps long text puts line breaks and indentation
    // into it, and a paragraph is one paragraph however its text is wrapped.
    QString text = fdxtext::collapsedWhitespace(paragraphTextBuffer);
    // The page break goes in ahead of the paragraph's own elements, whatever the paragraph's type.
    if (paragraphStartsNewPage) {
        ScriptElement pageBreak;
        pageBreak.type = ElementType::pageBreak;
        elements.push_back(std::move(pageBreak));
    }

    const QString type = paragraphType.value_or(QString());
    const bool typed = paragraphType.has_value();
    if (paragraphStartsNewPage && text.isEmpty() && typed && type == u"action") {
        // An empty action paragraph that only starts a new page is the page break itself (the
        // form the writer uses); it brings no empty paragraph of its own.
    } else if (typed && type.startsWith(u"outline ")) {
        // The prefix "outline " is 8 characters long, so "outline 2" leaves "2" and gives level 2;
        // a remainder that is not a number gives level 1.
        appendSection(text, fdxtext::parseDecimalInteger(QStringView(type).sliced(8)).value_or(1));
    } else if (typed && type == u"scene heading") {
        ScriptElement heading = makeElement(ElementType::sceneHeading, text);
        heading.sceneNumber = paragraphSceneNumber.value_or(QString());
        elements.push_back(std::move(heading));
        // The title becomes a synopsis directly after its heading. For any other paragraph type it
        // is dropped by the reset below.
        if (pendingSceneTitle) {
            elements.push_back(makeElement(ElementType::synopsis, *pendingSceneTitle));
        }
        appendBlankAction();
    } else if (typed && type == u"action") {
        ScriptElement action = makeElement(ElementType::action, text);
        if (paragraphIsCentered) {
            action.isCentered = true;
        }
        elements.push_back(std::move(action));
        appendBlankAction();
    } else if (typed && type == u"character") {
        if (dualDialogueDepth > 0) {
            ++dualCharacterCount;
            // The right-hand cues of a dual-dialogue block carry the caret form.
            if (dualCharacterCount >= 2 && !text.endsWith(u'^')) {
                text += u" ^"_s;
            }
        }
        elements.push_back(makeElement(ElementType::character, text));
    } else if (typed && type == u"parenthetical") {
        elements.push_back(speechLine(ElementType::parenthetical, text));
    } else if (typed && type == u"dialogue") {
        elements.push_back(speechLine(ElementType::dialogue, text));
        appendBlankAction();
    } else if (typed && type == u"transition") {
        elements.push_back(makeElement(ElementType::transition, text));
        appendBlankAction();
    } else if (typed && type == u"shot") {
        elements.push_back(makeElement(ElementType::action, text));
        appendBlankAction();
    } else if (typed && (type == u"new act" || type == u"sequence")) {
        // Acts and sequences become sections at levels 1 and 2, though leading "#" marks can still
        // deepen them.
        appendSection(text, type == u"new act" ? 1 : 2);
    } else if (typed && type == u"end of act") {
        ScriptElement action = makeElement(ElementType::action, text);
        action.isCentered = true;
        elements.push_back(std::move(action));
        appendBlankAction();
    } else if (!text.isEmpty()) {
        elements.push_back(makeElement(ElementType::action, text));
    }
    resetParagraphState();
}

// Must clear openStyle along with the text buffer, or the next paragraph would begin by closing
// markers it never opened. Depth counters and the dual-dialogue count are left alone because they
// span paragraphs, and the current run's style and revision ID are reset at the end of Text.
void FDXDelegate::resetParagraphState() {
    inParagraph = false;
    paragraphType.reset();
    paragraphStartsNewPage = false;
    paragraphSceneNumber.reset();
    paragraphTextBuffer.clear();
    paragraphIsCentered = false;
    paragraphSawTextRun = false;
    inTextRun = false;
    textRunBuffer.clear();
    pendingSceneTitle.reset();
    openStyle = InlineStyle{};
}

}  // namespace vivevod
