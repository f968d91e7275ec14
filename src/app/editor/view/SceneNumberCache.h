#pragma once

#include "editor/engine/TextRange.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vivevod {

class TextStorage;

// The displayed scene number of every scene heading of the editor's text, as the margins show
// them: a heading's number is the one stored on it ("vivevod.sceneNumber", trimmed of blanks),
// else the one forced in its text ("#12A#"), else the next automatic number.
//
// The whole text is read once, on the first request. After that the owner reports every change
// of the text with contentsChanged(), as QTextDocument::contentsChange reports it: the headings
// the change touched are read again from the paragraphs it spans, the later ones only move, and
// the labels are worked out again from the headings' numbers on the next request when a heading
// came, went or changed. A change that spans the whole text (a load, the theme's colours going
// on every character) empties the cache instead: the whole text is read again on the next
// request, once however many such changes came before it.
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
    // when no label changed or nothing was stale. Nothing is computed while the cache is empty:
    // never read, it answers nothing; emptied by a change of the whole text, it answers the
    // text's start once.
    std::optional<qsizetype> firstChangedLabel();
    // How often the whole text was read, and how many heading paragraphs were read in all (for
    // tests).
    int computations() const { return m_computations; }
    int headingsRead() const { return m_headingsRead; }

  private:
    // Reads the whole text.
    void recompute();
    // The labels from the headings' numbers.
    void relabel();
    // The number a heading paragraph gives itself, stored or forced in its text.
    std::optional<QString> ownNumber(TextRange paragraph) const;

    const TextStorage& m_storage;
    Numbering m_numbering;
    // Each heading's own number, in step with m_numbering.ranges.
    std::vector<std::optional<QString>> m_ownNumbers;
    bool m_read = false;
    bool m_stale = true;  // the labels wait for relabel()
    // Emptied by a change of the whole text since the last firstChangedLabel() or reading.
    bool m_emptiedAfterRead = false;
    // The first heading since the last firstChangedLabel() from which on headings came or went:
    // every label from there on now stands beside another heading.
    std::size_t m_headingsShiftedFrom = SIZE_MAX;
    int m_computations = 0;
    mutable int m_headingsRead = 0;
};

}  // namespace vivevod
