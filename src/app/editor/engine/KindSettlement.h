#pragma once

#include "editor/engine/ContinuousParser.h"
#include "model/ElementType.h"

#include <QtGlobal>

#include <optional>
#include <vector>

namespace vivevod {

// Which paragraphs' kinds re-inference may change after an edit. A paragraph's kind is settled
// when it was loaded, chosen by the writer (Tab, the Format menu, a force marker, the kind
// Return gave a new paragraph) or confirmed by the writer leaving it; it is unsettled while it
// was itself inferred during the current typing. Re-inference re-types:
// - an unsettled paragraph as the parser reads it;
// - an edited, settled paragraph only when its text now reads plainly as something else: as a
//   heading, transition, parenthetical, section, synopsis, page break, lyric, dual-dialogue cue
//   or blank line (the parser found their markup), or as a cue (an all-caps line) where the
//   paragraph was action or dialogue. A plain line never takes a settled kind away, and a
//   dual-dialogue kind is not lost to its plain counterpart;
// - never a settled paragraph the edit did not touch, and never a paragraph the writer did not
//   edit from a dual-dialogue kind to another kind or the reverse;
// - a forced paragraph only as the parser reads its marks (a dual-dialogue caret, a ">" line
//   closed by "<" as centred action, an unclosed one as transition).
// Pure.
struct KindSettlement {
    KindSettlement() = delete;

    struct Paragraph {
        ElementType type = ElementType::action;
        bool forced = false;
        bool centered = false;
        bool edited = false;     // the edit changed this paragraph's own text
        bool unsettled = false;  // inferred during the current typing
    };

    // The kind and centring to write back for a paragraph the parser read as `read`, or
    // nothing to leave it as it is.
    static std::optional<ContinuousParser::Output> change(const Paragraph& paragraph,
                                                          const ContinuousParser::Output& read);
};

// The paragraphs whose kinds were inferred during the current typing, by their starts, carried
// through every replacement of the text. Small: a typing run touches a few paragraphs.
class UnsettledParagraphs {
  public:
    void clear() { m_starts.clear(); }
    void add(qsizetype paragraphStart);
    bool contains(qsizetype paragraphStart) const;
    // Whether a start lies in [from, to).
    bool containsAny(qsizetype from, qsizetype to) const;
    // A replacement of `oldLength` units at `location` by `newLength` units: starts after it
    // move, starts strictly inside the replaced text are gone.
    void noteReplacement(qsizetype location, qsizetype oldLength, qsizetype newLength);
    bool isEmpty() const { return m_starts.empty(); }

  private:
    std::vector<qsizetype> m_starts;
};

}  // namespace vivevod
