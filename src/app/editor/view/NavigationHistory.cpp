/*
 * Keeps two bounded stacks of editor positions for back and forward navigation. A step in either
 * direction moves one position off its stack and puts the current one on the other, so the
 * opposite step can return to it.
 */
#include "editor/view/NavigationHistory.h"

namespace vivevod {

namespace {

// Drops from the front, where the oldest entries are: with 51 positions the first one goes.
void keepNewest(std::vector<NavigationHistory::Position>& stack) {
    if (stack.size() > NavigationHistory::capacity) {
        stack.erase(stack.begin(),
                    stack.begin() + std::ptrdiff_t(stack.size() - NavigationHistory::capacity));
    }
}

std::optional<NavigationHistory::Position> step(std::vector<NavigationHistory::Position>& from,
                                                std::vector<NavigationHistory::Position>& to,
                                                const NavigationHistory::Position& current) {
    if (from.empty()) {
        return std::nullopt;
    }
    const NavigationHistory::Position target = from.back();
    from.pop_back();
    to.push_back(current);
    keepNewest(to);
    return target;
}

}  // namespace

void NavigationHistory::record(qsizetype anchor, qsizetype caret, double scrollY) {
    const Position position{anchor, caret, scrollY};
    // Runs before the duplicate check, so recording an unchanged position still discards the
    // forward positions.
    m_forward.clear();
    if (!m_back.empty() && m_back.back() == position) {
        return;
    }
    m_back.push_back(position);
    keepNewest(m_back);
}

std::optional<NavigationHistory::Position> NavigationHistory::goBack(const Position& current) {
    return step(m_back, m_forward, current);
}

std::optional<NavigationHistory::Position> NavigationHistory::goForward(const Position& current) {
    return step(m_forward, m_back, current);
}

}  // namespace vivevod
