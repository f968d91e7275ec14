/*
 * Builds the one-line text of an error; the description goes in last, so a "%1" inside it is left
 * as it stands.
 */
#include "QuickLookError.h"

namespace vivevod {

QString QuickLookError::message() const {
    return QStringLiteral("%1 error %2: %3").arg(domain).arg(code).arg(description);
}

}  // namespace vivevod
