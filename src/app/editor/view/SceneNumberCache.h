#pragma once

#include "editor/engine/TextRange.h"

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

class TextStorage;

// The displayed scene number of every scene heading of the editor's text, as the margins show
// them: a heading's number is the one stored on it ("vivevod.sceneNumber", trimmed of blanks),
// else the one forced in its text ("#12A#"), else the next automatic number.
//
// The numbers are computed on the first request after a change that can alter them, and kept
// otherwise: an edit that touches no scene heading (typing in dialogue, or a new paragraph there)
// only moves the headings after it. The owner reports every change of the text
// with contentsChanged(), as QTextDocument::contentsChange reports it.
//
// Same thread as the text storage.
class SceneNumberCache {
  public:
    struct Numbering {
        // One paragraph range per scene heading, in text order, and its label.
        std::vector<TextRange> ranges;
        std::vector<QString> labels;
    };

    explicit SceneNumberCache(const TextStorage& storage) : m_storage(storage) {}

    const Numbering& numbering();
    void contentsChanged(int position, int charsRemoved, int charsAdded);
    // After changes that may have altered the numbers: computes them now and answers where the
    // first heading whose label changed (or that came or went) is, in the current text; nothing
    // when no label changed or nothing was stale.
    std::optional<qsizetype> firstChangedLabel();
    // How often the numbers were computed (for tests).
    int computations() const { return m_computations; }

  private:
    void recompute();
    bool touchesHeading(int position, int charsRemoved, int charsAdded) const;

    const TextStorage& m_storage;
    Numbering m_numbering;
    bool m_stale = true;
    int m_computations = 0;
};

}  // namespace vivevod
