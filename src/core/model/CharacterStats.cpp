/*
 * Derives an upper-cased name from a cue by cutting trailing carets first and parenthesised
 * extensions second, so "BOB (O.S.) ^" gives "BOB".
 */
#include "model/CharacterStats.h"

#include "text/EditorTextUtil.h"

namespace vivevod {

QString CharacterStats::cueName(const QString& from) {
    QString text = edtext::trimmedWhitespaceAndNewlines(from);
    while (text.endsWith(QLatin1Char('^'))) {
        text.chop(1);
        text = edtext::trimmedSpacesAndTabs(text);
    }
    while (text.endsWith(QLatin1Char(')')) && text.contains(QLatin1Char('('))) {
        text = edtext::trimmedSpacesAndTabs(
            QStringView(text).left(text.lastIndexOf(QLatin1Char('('))));
    }
    return edtext::upperCased(text);
}

}  // namespace vivevod
