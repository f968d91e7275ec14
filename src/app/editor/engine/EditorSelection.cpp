/*
 * Copies selection state between views and moves a range along with replaced text, mapping each
 * end on its own and reporting changed() only when the range differs.
 */
#include "editor/engine/EditorSelection.h"

namespace vivevod {

namespace {

// With 4 characters at 10 replaced by 6, position 10 stays, 12 goes to 10 and 14 becomes 16.
qsizetype positionAfterReplacement(qsizetype position, qsizetype location, qsizetype oldLength,
                                   qsizetype newLength) {
    if (position <= location) {
        return position;
    }
    if (position < location + oldLength) {
        return location;
    }
    return position + newLength - oldLength;
}

}  // namespace

void EditorSelection::assign(const EditorSelection& other) {
    // The attributes are copied before the signal, so its observers already see them.
    m_typing = other.m_typing;
    m_pending = other.m_pending;
    if (other.m_range != m_range) {
        m_range = other.m_range;
        emit changed();
    }
}

void EditorSelection::followReplacement(qsizetype location, qsizetype oldLength,
                                        qsizetype newLength) {
    const qsizetype from =
        positionAfterReplacement(m_range.location, location, oldLength, newLength);
    const qsizetype to = positionAfterReplacement(m_range.end(), location, oldLength, newLength);
    const TextRange moved{from, std::max<qsizetype>(0, to - from)};
    if (moved != m_range) {
        m_range = moved;
        emit changed();
    }
}

}  // namespace vivevod
