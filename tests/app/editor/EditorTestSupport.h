/*
 * Stands in for what a running editor gets from its window and gives tests ways to drive and
 * inspect the engine. The fakes are plain in-memory objects whose public fields a test sets or
 * reads directly. The keystroke helpers share one path: read the current selection, build an input
 * context at its start, let InputProcessor choose an action, and apply that action to the
 * selection. The remaining functions turn elements and their types into text, which the comparison
 * macro at the end uses to explain a failure.
 */
#pragma once

// Shared helpers of the editor engine tests: a style source with distinct colours, a fake view
// geometry (one line of 12 points per started 60 characters of a paragraph), a fake live
// paginator, element builders and a driver that feeds keystrokes through the input rules.

#include "PerfRecorder.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorStyleSource.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/engine/ElementStyle.h"
#include "editor/engine/InputProcessor.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/TextStorage.h"
#include "editor/engine/UndoGroup.h"
#include "model/ScriptElement.h"

#include <QDebug>
#include <QFont>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QTest>

#include <vector>

namespace vivevod::edtest {

// Each role handled here has a colour of its own, so comparing colours also shows which role the
// engine applied.
class TestStyle final : public EditorStyleSource {
  public:
    // QFont keeps the family name it was asked for even if that font is not installed, so tests
    // can compare the name on a machine without it.
    QFont bodyFont() const override { return QFont(QStringLiteral("Courier Prime"), 12); }
    QFont boldBodyFont() const override {
        QFont f = bodyFont();
        f.setBold(true);
        return f;
    }
    QFont italicBodyFont() const override {
        QFont f = bodyFont();
        f.setItalic(true);
        return f;
    }
    // Centring wins over the type: a centred transition gets AlignHCenter, not AlignRight.
    // Dialogue is the one type with a left margin.
    QTextBlockFormat paragraphStyle(ElementType type, bool centered) const override {
        QTextBlockFormat f;
        f.setAlignment(centered
                           ? Qt::AlignHCenter
                           : (type == ElementType::transition ? Qt::AlignRight : Qt::AlignLeft));
        f.setLeftMargin(type == ElementType::dialogue ? 72 : 0);
        return f;
    }
    QColor color(ThemeColorRole role) const override {
        switch (role) {
            case ThemeColorRole::bodyText:
                return QColor(10, 10, 10);
            case ThemeColorRole::divider:
                return QColor(20, 20, 20);
            case ThemeColorRole::dimGlyph:
                return QColor(150, 150, 150);
            case ThemeColorRole::folSection:
                return QColor(0, 0, 200);
            case ThemeColorRole::folSynopsis:
                return QColor(0, 200, 0);
            case ThemeColorRole::folNote:
                return QColor(200, 0, 0);
        }
        // A role without a case gives an invalid QColor, which equals none of the colours above.
        // Add a case before a test relies on a new role.
        return {};
    }
};

// Each paragraph is laid out as ceil(length / 60) lines of 12 points (at least one), stacked.
class FakeView final : public EditorViewHooks {
  public:
    // Keeps a reference, not a copy: the storage must outlive the view, and edits to it show in
    // the next rectangle asked for.
    explicit FakeView(const TextStorage& storage) : m_storage(storage) {}
    // Counts the request and does nothing else, because glyphBoundingRect works from the text
    // afresh on each call.
    void ensureLayout(TextRange) override { ++layoutCalls; }
    // Only the start of the range matters: the result covers the whole paragraph that holds it. In
    // "ab\ncd\n", location 3 lies in the second paragraph; the first adds lines(3) * 12 = 12, so
    // the rectangle is (0, 12, 300, 12).
    QRectF glyphBoundingRect(TextRange range) override {
        const TextRange first = m_storage.paragraphRange(range.location);
        double y = 0;
        const QString s = m_storage.string();
        qsizetype start = 0;
        while (start < first.location) {
            const qsizetype nl = s.indexOf(QLatin1Char('\n'), start);
            // A paragraph's newline belongs to it, so the next one starts one past it. Without a
            // newline the rest of the text is taken, which also ends the loop.
            const qsizetype end = nl < 0 ? s.size() : nl + 1;
            y += lines(end - start) * 12.0;
            start = end;
        }
        return QRectF(0, y, 300, lines(first.length) * 12.0);
    }
    double containerWidth() const override { return width; }
    void scheduleSpellcheck() override { ++spellcheckRequests; }

    // The length includes the newline, hence the minus one. Length 61 is 60 characters and gives
    // 119 / 60 = 1 line; length 62 gives 120 / 60 = 2. An empty paragraph would give 0 and is
    // raised to 1.
    static int lines(qsizetype length) {
        const qsizetype content = std::max<qsizetype>(0, length - 1);
        return int(std::max<qsizetype>(1, (content + 59) / 60));
    }

    // Reported by containerWidth only; changing it affects neither the rectangles nor the line
    // count.
    double width = 432;
    int layoutCalls = 0;
    int spellcheckRequests = 0;

  private:
    const TextStorage& m_storage;
};

// Nothing is computed here: a recompute request is only counted, so breaks and endY keep the
// values the test gave them, even after an edit.
class FakePagination final : public LivePagination {
  public:
    void scheduleRecompute() override { ++scheduled; }
    std::vector<PageBreak> pageBreaks() const override { return breaks; }
    double documentEndY() const override { return endY; }
    std::vector<PageBreak> breaks;
    double endY = 0;
    int scheduled = 0;
};

// Keeps the labels in the order of the calls and drops the number passed along, so checks do not
// depend on timing.
class RecordingPerf final : public PerfRecorder {
  public:
    void record(const QString& label, double) override { labels.append(label); }
    QStringList labels;
};

// Sets type and content only. An empty string still counts as content: it is present but empty,
// which describe prints as "" and not as a dash.
inline ScriptElement element(ElementType type, const QString& content) {
    ScriptElement e;
    e.type = type;
    e.content = content;
    return e;
}

// Feeds one keystroke through the input rules as the text view's vetting does.
inline void typeText(EditorEngine& engine, const QString& text) {
    for (const QChar c : text) {
        // Selection and context are read anew for each character, since the action before may have
        // moved the caret, changed the text or retyped the paragraph.
        const TextRange selection = engine.selection().range();
        const InputContext context = engine.elementTypes().makeInputContext(selection.location);
        engine.applyAction(InputProcessor::handleInsertText(QString(c), context), selection);
    }
}

inline void pressReturn(EditorEngine& engine) {
    const TextRange selection = engine.selection().range();
    const InputContext context = engine.elementTypes().makeInputContext(selection.location);
    engine.applyAction(InputProcessor::handleEnter(context), selection);
}

inline void pressTab(EditorEngine& engine, bool backward = false) {
    const TextRange selection = engine.selection().range();
    const InputContext context = engine.elementTypes().makeInputContext(selection.location);
    engine.applyAction(InputProcessor::handleTab(context, backward), selection);
}

inline void pressBackspace(EditorEngine& engine) {
    const TextRange selection = engine.selection().range();
    // With text selected the input rules are not asked; the deletion is applied to the selection
    // directly. Only a bare caret goes through handleBackspace.
    if (!selection.isEmpty()) {
        engine.applyAction(InputAction::deleteBackward(), selection);
        return;
    }
    const InputContext context = engine.elementTypes().makeInputContext(selection.location);
    engine.applyAction(InputProcessor::handleBackspace(context), selection);
}

// The element types of the paragraphs, in order (the empty last paragraph excluded).
inline std::vector<ElementType> paragraphTypes(const EditorEngine& engine) {
    std::vector<ElementType> out;
    const TextStorage& s = engine.textStorage();
    qsizetype position = 0;
    while (position < s.length()) {
        const TextRange p = s.paragraphRange(position);
        // The type is read at the paragraph's first character. The range includes the newline, so
        // its end is the start of the next paragraph and the loop moves on even over an empty one.
        out.push_back(textattr::elementType(s.attributes(p.location)));
        position = p.end();
    }
    return out;
}

// Joined by commas without blanks, as in "character,action"; expected values in tests must be
// written the same way.
inline QString typeNames(const std::vector<ElementType>& types) {
    QStringList names;
    for (const ElementType t : types) {
        names.append(rawValue(t));
    }
    return names.join(QLatin1Char(','));
}

// Element lists compare field by field; the debug form names the first difference.
inline QString describe(const ScriptElement& e) {
    // Type, id and content are printed in any case, with a dash for a missing id or content; the
    // fields after them appear only when set.
    QString out = rawValue(e.type);
    out += QStringLiteral(" id=") + e.id.value_or(QStringLiteral("-"));
    out += QStringLiteral(" content=") +
           (e.content ? QStringLiteral("\"%1\"").arg(*e.content) : QStringLiteral("-"));
    if (e.sceneNumber)
        out += QStringLiteral(" scene=") + *e.sceneNumber;
    if (e.level)
        out += QStringLiteral(" level=%1").arg(*e.level);
    if (e.isCentered)
        out += QStringLiteral(" centered=%1").arg(*e.isCentered);
    if (e.forced)
        out += QStringLiteral(" forced=%1").arg(*e.forced);
    if (e.nextElementIsDualDialogue)
        out += QStringLiteral(" nextDual=%1").arg(*e.nextElementIsDualDialogue);
    // A key k with the pairs 0,3 and 5,2 becomes k:[0,3][5,2]; several keys are separated by
    // blanks.
    const auto ranges = [](const MarkRangeMap& map) {
        QStringList parts;
        for (const auto& [key, list] : map) {
            QStringList pairs;
            for (const auto& p : list) {
                QStringList nums;
                for (auto n : p)
                    nums.append(QString::number(n));
                pairs.append(QLatin1Char('[') + nums.join(QLatin1Char(',')) + QLatin1Char(']'));
            }
            parts.append(key + QLatin1Char(':') + pairs.join(QString()));
        }
        return parts.join(QLatin1Char(' '));
    };
    if (e.revisions)
        out += QStringLiteral(" rev={") + ranges(e.revisions->ranges) + QLatin1Char('}');
    if (e.authorship)
        out += QStringLiteral(" auth={") + ranges(e.authorship->ranges) + QLatin1Char('}');
    return out;
}

inline QString describe(const std::vector<ScriptElement>& list) {
    QStringList lines;
    for (const ScriptElement& e : list) {
        lines.append(describe(e));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace vivevod::edtest

// QFAIL returns from the enclosing function, so use this only where that returns void; inside a
// helper it leaves the helper, not the test. Each argument is evaluated once. Both texts go into
// one arg call, so a "%2" within script text is not taken for a placeholder.
#define VIVEVOD_COMPARE_ELEMENTS(actual, expected)                                              \
    do {                                                                                        \
        const auto& m_a = (actual);                                                             \
        const auto& m_e = (expected);                                                           \
        if (m_a != m_e) {                                                                       \
            QFAIL(qPrintable(                                                                   \
                QStringLiteral("elements differ\nactual:\n%1\nexpected:\n%2")                   \
                    .arg(::vivevod::edtest::describe(m_a), ::vivevod::edtest::describe(m_e)))); \
        }                                                                                       \
    } while (false)
