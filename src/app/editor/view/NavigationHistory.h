#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace vivevod {

// The back and forward positions of one editor view: where the writer was before each jump.
class NavigationHistory {
  public:
    struct Position {
        qsizetype anchor = 0;
        qsizetype caret = 0;
        double scrollY = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };

    static constexpr std::size_t capacity = 50;

    // Pushes a position on the back stack and clears the forward stack; a position equal to the
    // newest one is not pushed again, and at most 50 are kept.
    void record(qsizetype anchor, qsizetype caret, double scrollY);
    // One step back: takes the newest back position and puts `current` on the forward stack (at
    // most 50 kept); nothing, with no change, when there is no back position.
    std::optional<Position> goBack(const Position& current);
    // The same the other way.
    std::optional<Position> goForward(const Position& current);
    bool canGoBack() const { return !m_back.empty(); }
    bool canGoForward() const { return !m_forward.empty(); }
    const std::vector<Position>& backStack() const { return m_back; }
    const std::vector<Position>& forwardStack() const { return m_forward; }

  private:
    std::vector<Position> m_back;
    std::vector<Position> m_forward;
};

}  // namespace vivevod
