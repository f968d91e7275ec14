#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace vivevod {

// The recent edit locations of one editor view, newest last. An edit close in place and time to
// the newest mark moves that mark instead of adding one; beyond the capacity the oldest mark is
// dropped. The scroll map draws them; Previous Change and Next Change step through them.
class ChangeMarks {
  public:
    struct Mark {
        qsizetype location = 0;
        QDateTime time;
        friend bool operator==(const Mark&, const Mark&) = default;
    };

    static constexpr std::size_t capacity = 20;
    static constexpr qsizetype coalesceDistance = 60;
    static constexpr qint64 coalesceWindowMs = 2500;

    // Records an edit at `location`: merged into the newest mark when that mark is less than
    // 2.5 seconds old and less than 60 characters away.
    void record(qsizetype location, const QDateTime& at);
    const std::vector<Mark>& marks() const { return m_marks; }
    // Index of the mark the navigation stands on (the number of marks right after an edit).
    std::size_t cursor() const { return m_cursor; }
    // Previous Change: one mark back (staying on the oldest), and its location; nothing
    // without marks.
    std::optional<qsizetype> goToPrevious();
    // Next Change: one mark on, and its location; nothing without marks or on the newest.
    std::optional<qsizetype> goToNext();

  private:
    std::vector<Mark> m_marks;
    std::size_t m_cursor = 0;
};

}  // namespace vivevod
