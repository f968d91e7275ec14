/*
 * Switches bold, italic or underline over the selected range or the word at the caret, and makes
 * the change undoable. toggle() picks the range, takes a snapshot of its runs, builds a second
 * list with the same ranges and new attributes, writes that list and pushes a command holding
 * both. Undo and redo write one list or the other through the same applyRuns(). The lists hold
 * absolute positions, so they fit the text as it stood at the toggle, which the order of the undo
 * stack brings back.
 */
#include "editor/view/StyleToggles.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorStyleSource.h"
#include "editor/engine/ElementStyle.h"
#include "editor/engine/InlineFormat.h"
#include "editor/engine/TextStorage.h"
#include "editor/view/EditTarget.h"
#include "editor/view/RepaintSink.h"

#include <QPointer>
#include <QUndoCommand>

namespace vivevod {

namespace {

// Compares UTF-16 units with ASCII ranges: with the caret at the start of "café" the word is
// "caf".
bool isWordCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'-' || u == u'\'';
}

// One toggle in the undo history: undo puts the runs from before back, redo the toggled ones.
class ToggleCommand final : public QUndoCommand {
  public:
    // On the document's undo stack: it edits the document, whichever views show it.
    ToggleCommand(EditorEngine& document, StyleToggles::AttributeRuns before,
                  StyleToggles::AttributeRuns after, const QString& name)
        : QUndoCommand(name),
          m_document(document),
          m_before(std::move(before)),
          m_after(std::move(after)) {}
    void undo() override { apply(m_before); }
    void redo() override {
        // QUndoStack::push() calls redo() at once, when toggle() has already written the runs. The
        // flag swallows that first call; without it the same attributes would be written twice.
        if (m_applied) {
            m_applied = false;  // pushed after the toggle was made
            return;
        }
        apply(m_after);
    }

  private:
    // The controller is looked up at each call, not kept, since it may be absent or another one by
    // then; with none, the runs are still written and the redraw still requested.
    void apply(const StyleToggles::AttributeRuns& runs) {
        StyleToggles::applyRuns(m_document.textStorage(), runs);
        emit m_document.displayNeeded();
        if (EditorController* controller = m_document.attachments().controller()) {
            controller->markDirty();
        }
    }

    // A reference, so the document has to outlive the command.
    EditorEngine& m_document;
    StyleToggles::AttributeRuns m_before;
    StyleToggles::AttributeRuns m_after;
    bool m_applied = true;
};

}  // namespace

TextRange StyleToggles::wordRange(const TextStorage& storage, qsizetype at) {
    const QString text = storage.string();
    // A position outside the text is pulled to its nearest end. With the caret at 9, the end of
    // "say don't", start walks back to 4 and end stays, which gives location 4 and length 5.
    qsizetype start = std::clamp<qsizetype>(at, 0, text.size());
    qsizetype end = start;
    while (start > 0 && isWordCharacter(text.at(start - 1))) {
        --start;
    }
    while (end < text.size() && isWordCharacter(text.at(end))) {
        ++end;
    }
    return TextRange{start, end - start};
}

StyleToggles::AttributeRuns StyleToggles::runs(const TextStorage& storage, TextRange range) {
    AttributeRuns out;
    storage.enumerateRuns(range, [&](TextRange run, const TextAttributes& attributes) {
        out.emplace_back(run, attributes);
    });
    return out;
}

void StyleToggles::applyRuns(TextStorage& storage, const AttributeRuns& runs) {
    if (runs.empty()) {
        return;
    }
    const qsizetype length = storage.length();
    // One transaction around the whole list, so the runs count as a single edit. In a text of
    // length 10, a run at 8 of length 5 is cut to length 2 and a run at 10 is skipped.
    storage.performEditingTransaction([&] {
        for (const auto& [range, attributes] : runs) {
            if (range.location >= length) {
                continue;
            }
            const TextRange clipped = range.clamped(length);
            if (clipped.length > 0) {
                storage.setAttributes(clipped, attributes);
            }
        }
    });
}

void StyleToggles::toggle(const EditTarget& target, StyleToggle style) {
    EditorEngine& engine = target.document;
    TextStorage& storage = engine.textStorage();
    if (storage.length() == 0) {
        return;
    }
    TextRange range = engine.selection().range();
    if (range.isEmpty()) {
        range = wordRange(storage, range.location);
    }
    range = range.clamped(storage.length());
    if (range.length > 0) {
        // With a bold first letter and a plain second one, `on` is false and both end up plain;
        // with the two swapped, both end up bold.
        const EmphasisTraits first = InlineFormat::readTraits(storage.attributes(range.location));
        const bool on = style == StyleToggle::bold     ? !first.bold
                        : style == StyleToggle::italic ? !first.italic
                                                       : !first.underline;
        const AttributeRuns before = runs(storage, range);
        AttributeRuns after;
        after.reserve(before.size());
        for (const auto& [run, attributes] : before) {
            TextAttributes base = attributes;
            // A run that names no font family takes the body font before its traits are read and
            // changed. Undo drops that font again, because `before` holds the attributes as they
            // were.
            if (!base.hasProperty(QTextFormat::FontFamilies) && engine.style().source()) {
                base.setFont(engine.style().source()->bodyFont());
            }
            const EmphasisTraits own = InlineFormat::readTraits(base);
            const bool bold = style == StyleToggle::bold ? on : own.bold;
            const bool italic = style == StyleToggle::italic ? on : own.italic;
            const bool underline = style == StyleToggle::underline ? on : own.underline;
            TextAttributes toggled =
                InlineFormat::applyTraits(base, bold, italic, underline, false);
            // Emphasis over a base font that has the trait anyway is the writer's own.
            const EmphasisTraits baseTraits = ElementStyle::baseTraits(textattr::elementType(base));
            // Removing the key when it isn't wanted matters as much as setting it: a mark left
            // from an earlier toggle would outlive the emphasis. Switching bold on over a base
            // that is bold sets the mark; over a plain base, or when switching off, it is removed.
            const auto mark = [&](TextAttributeKey key, bool wanted) {
                if (wanted) {
                    textattr::set(toggled, key, true);
                } else {
                    textattr::remove(toggled, key);
                }
            };
            if (style == StyleToggle::bold) {
                mark(TextAttributeKey::emphasisBold, on && baseTraits.bold);
            } else if (style == StyleToggle::italic) {
                mark(TextAttributeKey::emphasisItalic, on && baseTraits.italic);
            }
            after.emplace_back(run, toggled);
        }
        applyRuns(storage, after);
        const QString name = style == StyleToggle::bold     ? QStringLiteral("Bold")
                             : style == StyleToggle::italic ? QStringLiteral("Italic")
                                                            : QStringLiteral("Underline");
        // The push comes after applyRuns(), as the command skips its first redo. The stack takes
        // ownership of the command.
        engine.undoRecorder().stack()->push(
            new ToggleCommand(engine, before, after, on ? name : QStringLiteral("Remove ") + name));
    }
    target.repaints.setNeedsDisplay();
    if (EditorController* controller = target.controller) {
        controller->markDirty();
    }
}

}  // namespace vivevod
