#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/TextRange.h"

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

class AttributedText;
class MarkView;

// Locking scene numbers: a locked heading keeps the number it showed when it was locked, held as
// its "vivevod.sceneNumber" attribute, whatever scenes are added or removed before it later;
// unlocking returns it to automatic numbering. A number written between number signs at the end
// of the heading ("INT. HOUSE #7#") is taken over by locking and removed by both commands. The
// caret's heading alone, or every heading at once, each as one undo step named after the
// command.
//
// GUI thread only.
class SceneNumberLocks {
  public:
    struct Heading {
        TextRange range;  // the paragraph, line break included
        std::optional<QString> currentForced;
    };

    explicit SceneNumberLocks(MarkView& view) : m_view(view) {}

    // The scene headings of `text` in order, with the numbers they already force (their
    // attribute, else a number written in the heading).
    static std::vector<Heading> headings(const AttributedText& text);
    // `paragraph` (a copy of a heading) without its written number and the spaces before it,
    // carrying `number` as its locked number, or none.
    static AttributedString withLockedNumber(AttributedString paragraph,
                                             const std::optional<QString>& number);

    // The caret's heading.
    void lock();
    void unlock();
    // Every heading.
    void lockAll(bool lock);

  private:
    void finish();

    MarkView& m_view;
};

}  // namespace vivevod
