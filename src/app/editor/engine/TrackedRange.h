#pragma once

#include "editor/engine/TextRange.h"

#include <QtGlobal>

#include <cstddef>

namespace vivevod {

class TextStorage;

// A place between two code units of a TextStorage's text that every replacement of the text
// moves, as a caret stays between the same characters while the text around it changes. A step
// that computes a position and then calls another step that may change the text (a re-typing
// that takes a centred line's marks off, a force marker removed, the markers settled after an
// input action) keeps a tracked position, never the number it computed.
//
// How a replacement moves it. The storage first compares the replaced units with their
// replacement: the units both share at their start and at their end (a letter and its other
// case count as the same unit) are kept, and a replacement of as many units as it replaces
// (a paragraph restyled for a new kind, its letters shown in capitals or given their own case
// back) keeps every position inside it. What remains is one stretch of deleted units [from, to)
// and the units inserted in their place:
// - a position before `from` stays; one after `to` moves by the change in length;
// - a position at `from` stays before the inserted units, one at `to` goes after them;
// - a position strictly inside the deleted units (a deletion swallowed it) goes to their place,
//   before the inserted units or after them by its Insertion;
// - where nothing was deleted, the Insertion decides whether units inserted at the position go
//   after it (staysBefore) or before it (movesAfter).
// Loading a whole text is a replacement of the whole text.
//
// The position registers itself with its storage, which must outlive it. Not copyable. GUI
// thread only, as the storage.
class TrackedPosition {
  public:
    enum class Insertion {
        staysBefore,  // what is inserted at the position goes after it
        movesAfter,   // what is inserted at the position goes before it
    };

    TrackedPosition(TextStorage& storage, qsizetype position, Insertion insertion);
    ~TrackedPosition();
    TrackedPosition(const TrackedPosition&) = delete;
    TrackedPosition& operator=(const TrackedPosition&) = delete;

    qsizetype position() const { return m_place.position; }

  private:
    friend class TextStorage;
    friend class TrackedRange;
    // A position and the way it moves, followed by whoever registered it (this position, or
    // the range it is an end of).
    struct Place {
        qsizetype position;
        Insertion insertion;
        // The units of [from, from + deleted) were replaced by `inserted` others.
        void follow(qsizetype from, qsizetype deleted, qsizetype inserted) {
            const qsizetype to = from + deleted;
            if (position < from) {
                return;
            }
            if (position > to) {
                position += inserted - deleted;
            } else if (deleted == 0) {
                if (insertion == Insertion::movesAfter) {
                    position += inserted;
                }
            } else if (position == to) {
                position = from + inserted;
            } else if (position > from) {
                position = insertion == Insertion::movesAfter ? from + inserted : from;
            }
        }
    };

    TextStorage& m_storage;
    Place m_place;
    std::size_t m_index;  // in the storage's list
};

// A range of a TextStorage's text whose two ends are tracked positions. Its ends say whether
// text inserted exactly at them joins it:
// - Edges::exclusive: what is inserted at either end stays outside, so the range holds exactly
//   the units it held (what the writer selected, to be deleted after a re-typing); a deletion
//   that swallows it leaves it empty at the deletion's place;
// - Edges::inclusive: what is inserted at either end joins it (the stretch an edit reached,
//   which the markers and kinds after the edit are settled over).
// A range whose ends crossed is empty at its start.
//
// It also says whether it was touched: whether a replacement since it was made deleted any of
// the units it held, or inserted units between two of them (a deletion that swallows an empty
// range touches it too). Units replaced one for one, and what is inserted at its ends, leave it
// untouched: a step that changes text near it can tell the range still holds what it held.
//
// The range registers itself with its storage, which must outlive it, and moves its own ends.
// Not copyable. GUI thread only, as the storage.
class TrackedRange {
  public:
    enum class Edges { exclusive, inclusive };

    TrackedRange(TextStorage& storage, TextRange range, Edges edges);
    ~TrackedRange();
    TrackedRange(const TrackedRange&) = delete;
    TrackedRange& operator=(const TrackedRange&) = delete;

    TextRange range() const;
    qsizetype location() const { return range().location; }
    qsizetype end() const { return range().end(); }
    bool touched() const { return m_touched; }

  private:
    friend class TextStorage;
    // The units of [from, from + deleted) were replaced by `inserted` others. A range wholly
    // before them (as most of a Replace All's are) is passed at once.
    void follow(qsizetype from, qsizetype deleted, qsizetype inserted) {
        if (m_start.position >= from || m_end.position >= from) {
            followChange(from, deleted, inserted);
        }
    }
    void followChange(qsizetype from, qsizetype deleted, qsizetype inserted);

    TextStorage& m_storage;
    TrackedPosition::Place m_start;
    TrackedPosition::Place m_end;
    bool m_touched = false;
    std::size_t m_index;  // in the storage's list
};

}  // namespace vivevod
