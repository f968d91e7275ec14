#pragma once

#include "model/ElementType.h"

#include <QString>

#include <optional>

namespace vivevod {

// What the one-line classifier knows beyond the line itself.
struct InferenceContext {
    // The kind of the paragraph just before the line; absent at the start of a run of lines.
    std::optional<ElementType> previousType;
    // A kind the writer forced on the line (by a force marker or by choosing it); when present
    // it is the answer, without any test.
    std::optional<ElementType> forced;

    friend bool operator==(const InferenceContext&, const InferenceContext&) = default;
};

// The editor's one-line classifier: decides the kind of a single line from its shape, the kind
// of the paragraph before it and an optional forced kind. The line is trimmed of blanks (tab and
// space separators; line breaks stay) before the tests. Never fails, keeps no state, and is safe
// to call from any thread.
//
// This is not the Fountain reader's line rule: the reader and the importer classify lines by
// rules of their own and may answer differently for the same line.
ElementType inferElementType(const QString& from, const InferenceContext& context = {});

}  // namespace vivevod
