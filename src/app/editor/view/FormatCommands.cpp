#include "editor/view/FormatCommands.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/ForceMarkers.h"
#include "editor/engine/InputProcessor.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/UndoGroup.h"
#include "editor/view/EditTarget.h"
#include "editor/view/RepaintSink.h"
#include "text/ScreenplayText.h"

#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>

#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <vector>

namespace vivevod {

namespace {

void scheduleRecompute(const EditTarget& target) {
    if (LivePagination* pagination = target.document.attachments().pagination()) {
        pagination->scheduleRecompute();
    }
}

void markDirty(const EditTarget& target) {
    if (EditorController* controller = target.controller) {
        controller->markDirty();
    }
}

// The undo step of a type chosen for the empty last paragraph: it swaps the attributes that the
// next typed text receives. Pushed after the change was made, so its first redo does nothing.
class TypingAttributesCommand final : public QUndoCommand {
  public:
    struct State {
        std::optional<TextAttributes> pending;
        TextAttributes typing;
    };
    TypingAttributesCommand(EditorEngine& engine, State before, State after, const QString& name)
        : QUndoCommand(name),
          m_engine(engine),
          m_selection(&engine.selection().active()),
          m_before(std::move(before)),
          m_after(std::move(after)) {}
    void undo() override { apply(m_before); }
    void redo() override {
        if (m_first) {
            m_first = false;
            return;
        }
        apply(m_after);
    }

  private:
    void apply(const State& state) {
        // The input state of the view the type was chosen in; the active one if that view is gone.
        EditorSelection& selection = m_selection ? *m_selection : m_engine.selection().active();
        selection.setPendingEmptyParagraphAttrs(state.pending);
        selection.setTypingAttributes(state.typing);
    }
    EditorEngine& m_engine;
    QPointer<EditorSelection> m_selection;
    State m_before;
    State m_after;
    bool m_first = true;
};

// One stretch of a case change: the units of the old text it replaces (relative to the text
// changed) and the new text.
struct CaseEdit {
    TextRange from;
    QString to;
};

// The stretches that the case change of `text` alters, in order; none when ICU cannot take the
// text, whose change is then the whole of it.
std::vector<CaseEdit> caseEdits(QStringView text, qsizetype offset,
                                FormatCommands::CaseChange change) {
    if (text.isEmpty()) {
        return {};
    }
    if (!text::fitsIcu(text)) {
        QString changed;
        switch (change) {
            case FormatCommands::CaseChange::upper:
                changed = text::upperCased(text);
                break;
            case FormatCommands::CaseChange::lower:
                changed = text::lowerCased(text);
                break;
            case FormatCommands::CaseChange::capitalize:
                changed = FormatCommands::capitalized(text.toString());
                break;
        }
        if (changed == text) {
            return {};
        }
        return {CaseEdit{TextRange{offset, text.size()}, changed}};
    }
    const auto* source = reinterpret_cast<const char16_t*>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());
    const char* root = icu::Locale::getRoot().getName();
    // A case mapping grows a text at most threefold.
    std::vector<char16_t> mapped(std::size_t(length) * 3 + 1);
    icu::Edits edits;
    UErrorCode status = U_ZERO_ERROR;
    const auto capacity = static_cast<int32_t>(mapped.size());
    switch (change) {
        case FormatCommands::CaseChange::upper:
            icu::CaseMap::toUpper(root, 0, source, length, mapped.data(), capacity, &edits, status);
            break;
        case FormatCommands::CaseChange::lower:
            icu::CaseMap::toLower(root, 0, source, length, mapped.data(), capacity, &edits, status);
            break;
        case FormatCommands::CaseChange::capitalize:
            // The root locale's word breaks decide where a word starts.
            icu::CaseMap::toTitle(root, 0, nullptr, source, length, mapped.data(), capacity, &edits,
                                  status);
            break;
    }
    std::vector<CaseEdit> out;
    if (U_FAILURE(status)) {
        return out;
    }
    icu::Edits::Iterator it = edits.getFineChangesIterator();
    while (it.next(status) && U_SUCCESS(status)) {
        out.push_back(
            CaseEdit{TextRange{offset + it.sourceIndex(), it.oldLength()},
                     QString(reinterpret_cast<const QChar*>(mapped.data() + it.destinationIndex()),
                             it.newLength())});
    }
    return out;
}

// `old` with its letters' case changed. Every character keeps its own attributes, so that no
// character takes on another's (a force marker's flag belongs to the marker alone); a changed
// letter shows as typed, not as the capital of another (its capitals flag goes). A marker
// character is markup, not a letter of the text: it stays as it is, and the words on either side
// of it are changed each on its own.
AttributedString caseChanged(const AttributedString& old, FormatCommands::CaseChange change) {
    const QString& text = old.text();
    std::vector<CaseEdit> edits;
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        const std::vector<CaseEdit> stretch =
            caseEdits(QStringView(text).mid(start, end - start), start, change);
        edits.insert(edits.end(), stretch.begin(), stretch.end());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (textattr::isTrue(old.attributes(i), TextAttributeKey::forceMarkerChar)) {
            flush(i);
            start = i + 1;
        }
    }
    flush(text.size());
    AttributedString out = old;
    // From the end, so that the earlier locations still hold.
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
        if (edit->to.size() == edit->from.length) {
            for (qsizetype i = 0; i < edit->from.length; ++i) {
                out.replaceCodeUnit(edit->from.location + i, edit->to.at(i));
            }
            out.removeAttribute(TextAttributeKey::shownInCapitals, edit->from);
        } else {
            TextAttributes attributes = old.attributes(edit->from.location);
            textattr::remove(attributes, TextAttributeKey::shownInCapitals);
            out.replaceCharacters(edit->from, AttributedString(edit->to, attributes));
        }
    }
    return out;
}

}  // namespace

QString FormatCommands::capitalized(const QString& text) {
    if (!text::fitsIcu(text)) {
        QString out = text.toLower();
        bool atWordStart = true;
        for (QChar& c : out) {
            if (c.isLetterOrNumber()) {
                if (atWordStart) {
                    c = c.toUpper();
                }
                atWordStart = false;
            } else {
                atWordStart = true;
            }
        }
        return out;
    }
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()),
                         static_cast<int32_t>(text.size()));
    // The root locale's word breaks decide where a word starts.
    u.toTitle(nullptr, icu::Locale::getRoot());
    return text::fromIcu(u);
}

QString FormatCommands::formatUndoName(ElementType type) {
    return QStringLiteral("Format as ") + capitalized(rawValue(type));
}

void FormatCommands::formatCurrentParagraph(const EditTarget& target, ElementType type,
                                            bool forced) {
    EditorEngine& engine = target.document;
    const qsizetype end = engine.selection().range().end();
    const TextRange paragraph = engine.textStorage().paragraphRange(end);
    const QString name = formatUndoName(type);
    if (!paragraph.isEmpty()) {
        // Formatting ends a centring (the line gives up its ">" and "<" with it); the kind it
        // is given shows the marker its text needs, as it does once the script is opened again.
        UndoGroup group(engine);
        engine.elementTypes().set(type, paragraph.location, forced, false);
        engine.elementTypes().forceMarkers().ensureForceMarker(paragraph.location);
        engine.undoRecorder().setActionName(name);
    } else {
        // Only what the next typed text receives changes.
        TypingAttributesCommand::State before{
            engine.selection().active().pendingEmptyParagraphAttrs(),
            engine.selection().active().typingAttributes()};
        engine.elementTypes().set(type, end, forced, false);
        TypingAttributesCommand::State after{
            engine.selection().active().pendingEmptyParagraphAttrs(),
            engine.selection().active().typingAttributes()};
        engine.endTypingRun();
        engine.undoRecorder().stack()->push(
            new TypingAttributesCommand(engine, std::move(before), std::move(after), name));
    }
    target.repaints.setNeedsDisplay();
    scheduleRecompute(target);
    markDirty(target);
}

void FormatCommands::cycleElementType(const EditTarget& target, bool backward) {
    EditorEngine& engine = target.document;
    // The line where a selection ends, as for the Format commands: the kind it has decides the
    // next, and the key gives it that one.
    const TextRange selection{engine.selection().range().end(), 0};
    const InputContext context = engine.elementTypes().makeInputContext(selection.location);
    const InputAction action = InputProcessor::handleTab(context, backward);
    std::optional<ElementType> shown;
    switch (action.kind) {
        case InputAction::Kind::forceType:
            // Forced as a format command's kind is, action too.
            formatCurrentParagraph(target, action.type, true);
            shown = action.type;
            break;
        case InputAction::Kind::unwrapParenthetical:
            engine.applyAction(action, selection);
            shown = action.newType;
            break;
        case InputAction::Kind::removeEmptyParenthetical:
            engine.applyAction(action, selection);
            shown = ElementType::dialogue;
            break;
        case InputAction::Kind::insertEmptyParenthetical:
        case InputAction::Kind::wrapInParenthetical:
            engine.applyAction(action, selection);
            shown = ElementType::parenthetical;
            break;
        default:
            break;
    }
    if (shown) {
        if (EditorController* controller = target.controller) {
            controller->showElementTypeToast(*shown);
        }
    }
}

ElementType FormatCommands::centredKind(ElementType type) {
    switch (type) {
        case ElementType::dialogue:
        case ElementType::parenthetical:
        case ElementType::dualDialogue:
        case ElementType::dualDialogueParenthetical:
        case ElementType::lyric:
            return type;
        default:
            return ElementType::action;
    }
}

namespace {

// Where the caret "^" that ends the right-hand cue starting at `start` stands, with the blanks
// before it: the cue's mark, none of its name.
std::optional<TextRange> dualCaret(const TextStorage& storage, qsizetype start) {
    const TextRange paragraph = storage.paragraphRange(start);
    qsizetype last = paragraph.end() - 1;
    while (last >= paragraph.location && (storage.characterAt(last) == QLatin1Char('\n') ||
                                          text::isBlank(storage.characterAt(last)))) {
        --last;
    }
    if (last < paragraph.location || storage.characterAt(last) != QLatin1Char('^') ||
        !textattr::isTrue(storage.attributes(last), TextAttributeKey::forceMarkerChar)) {
        return std::nullopt;
    }
    qsizetype from = last;
    while (from > paragraph.location && text::isBlank(storage.characterAt(from - 1))) {
        --from;
    }
    qsizetype contentEnd = paragraph.end();
    if (storage.characterAt(contentEnd - 1) == QLatin1Char('\n')) {
        --contentEnd;
    }
    return TextRange{from, contentEnd - from};
}

}  // namespace

void FormatCommands::toggleCentered(const EditTarget& target) {
    EditorEngine& engine = target.document;
    const TextStorage& storage = engine.textStorage();
    const qsizetype end = engine.selection().range().end();
    const TextRange paragraph = engine.textStorage().paragraphRange(end);
    // An empty paragraph is centred by what the next typed text receives.
    const TextAttributes first = paragraph.isEmpty() ? engine.elementTypes().typingAttributes(end)
                                                     : storage.attributes(paragraph.location);
    const bool forced = textattr::isTrue(first, TextAttributeKey::forced);
    const bool centered =
        !paragraph.isEmpty() && textattr::isTrue(first, TextAttributeKey::isCentered);
    // A centred line is centred action, as Fountain reads ">...<": a cue, a heading or a
    // transition centred is no longer one, and Return after it starts action, not a speech. A
    // line of a speech stays a line of it.
    const ElementType type =
        centered ? textattr::elementType(first) : centredKind(textattr::elementType(first));
    {
        // Every change goes through the replace operation, whose undo puts the paragraph back
        // as it was. A centred line shows the ">" and "<" that make it read back as centred,
        // as a reopened script shows them (and gives them up with its centring); an uncentred
        // one gets back the force marker it needs.
        UndoGroup group(engine);
        ForceMarkers& markers = engine.elementTypes().forceMarkers();
        if (centered) {
            markers.setCentringMarkers(paragraph.location, false);
            engine.elementTypes().set(type, paragraph.location, forced, false);
            markers.ensureForceMarker(paragraph.location);
        } else {
            // The caret that makes a line the right-hand cue is its mark, and goes with the
            // cue's kind.
            if (textattr::elementType(first) == ElementType::dualDialogueCharacter &&
                !paragraph.isEmpty()) {
                if (const std::optional<TextRange> caret = dualCaret(storage, paragraph.location)) {
                    const qsizetype at = engine.selection().range().end();
                    engine.replaceText(
                        *caret, AttributedString(), QStringLiteral("Center Paragraph"),
                        at > caret->location ? std::max(caret->location, at - caret->length) : at);
                }
            }
            // The kind first, so that a marker of the old kind goes with it and is not taken for
            // the opening mark (a transition's ">"), nor a "<" the writer typed at the end for
            // the closing one; the ">" then takes the place of one left.
            engine.elementTypes().set(type, paragraph.location, forced, false);
            engine.elementTypes().set(type, paragraph.location, forced, true);
            if (!paragraph.isEmpty() &&
                engine.textStorage().paragraphRange(paragraph.location).isEmpty()) {
                // The line held nothing but that marker: the empty last line is now centred by
                // what the next typed text receives, as one that held nothing is.
                engine.elementTypes().set(type, paragraph.location, forced, true);
            }
            markers.setCentringMarkers(paragraph.location, true);
        }
        engine.undoRecorder().setActionName(centered ? QStringLiteral("Uncenter Paragraph")
                                                     : QStringLiteral("Center Paragraph"));
    }
    target.repaints.setNeedsDisplay();
    scheduleRecompute(target);
    markDirty(target);
}

void FormatCommands::insertSection(const EditTarget& target) {
    EditorEngine& engine = target.document;
    const qsizetype start =
        engine.textStorage().paragraphRange(engine.selection().range().end()).location;
    {
        UndoGroup group(engine);
        // The paragraph start stays where it is when a centred line gives up its marks.
        engine.elementTypes().set(ElementType::section, start, true, false);
        const TextStorage& storage = engine.textStorage();
        const TextRange paragraph = storage.paragraphRange(start);
        QString text = storage.substring(paragraph);
        if (text.endsWith(QLatin1Char('\n'))) {
            text.chop(1);
        }
        TextAttributes attrs = engine.elementTypes().typingAttributes(start);
        if (paragraph.isEmpty() ||
            !textattr::isTrue(storage.attributes(start), TextAttributeKey::typedOutlineMarks)) {
            // The "#" of its level before its text, as a section typed or opened again shows
            // them; "#" the line already begins with are its marks.
            textattr::set(attrs, TextAttributeKey::typedOutlineMarks, true);
            AttributedString marked = storage.attributedSubstring(paragraph);
            marked.addAttribute(TextAttributeKey::typedOutlineMarks, true,
                                TextRange{0, marked.length()});
            qsizetype caret = engine.selection().range().end();
            if (!text::trimmedBlanks(text).startsWith(QLatin1Char('#'))) {
                const qint64 level = std::clamp<qint64>(
                    textattr::integer(attrs, TextAttributeKey::sectionLevel).value_or(1), 1, 6);
                const AttributedString marks(QString(level, QLatin1Char('#')) + QLatin1Char(' '),
                                             attrs);
                marked.insert(0, marks);
                caret += marks.length();
            }
            engine.replaceText(paragraph, marked, QStringLiteral("Change Element Type"), caret);
        }
        engine.undoRecorder().setActionName(QStringLiteral("Change Element Type"));
    }
    target.repaints.setNeedsDisplay();
    scheduleRecompute(target);
    markDirty(target);
}

void FormatCommands::transformCase(const EditTarget& target, CaseChange change) {
    EditorEngine& engine = target.document;
    const TextStorage& storage = engine.textStorage();
    const TextRange selection = engine.selection().range();
    if (selection.isEmpty() || selection.end() > storage.length()) {
        return;
    }
    const AttributedString old = storage.attributedSubstring(selection);
    const AttributedString changed = caseChanged(old, change);
    if (changed.text() == old.text()) {
        return;
    }
    const qsizetype caret = selection.location + changed.length();
    {
        engine.endTypingRun();
        UndoGroup group(engine);
        engine.replaceText(selection, changed, QStringLiteral("Transform"), caret);
        // A line may now read as a scene heading or a cue.
        engine.elementTypes().reinfer(selection.location, changed.length());
        engine.selection().setRange(TextRange{std::min(caret, engine.textStorage().length()), 0});
        // The lines changed show the markers their new text needs, as typed text does (the
        // caret moves with the text).
        ForceMarkers& markers = engine.elementTypes().forceMarkers();
        const auto end = [&] { return engine.selection().range().end(); };
        markers.settleMarkers(selection.location, end());
        markers.ensureDualMarkers(selection.location, end());
        markers.ensureForceMarkers(selection.location, end());
        engine.undoRecorder().setActionName(QStringLiteral("Transform"));
    }
    target.repaints.setNeedsDisplay();
    scheduleRecompute(target);
    markDirty(target);
}

}  // namespace vivevod
