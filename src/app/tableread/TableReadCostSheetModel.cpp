/*
 * Formats the counts of a cloud read into the English texts of the cost sheet. Every number goes
 * through grouped(), directly or by way of counted(), so digits and plurals look alike in all the
 * texts.
 */
#include "tableread/TableReadCostSheetModel.h"

#include <QLocale>

namespace vivevod {

// The locale is fixed, so 12345 gives "12,345" whatever the system's own settings are.
QString TableReadCostSheetModel::grouped(std::int64_t count) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(qlonglong(count));
}

QString TableReadCostSheetModel::counted(std::int64_t count, const QString& word) {
    return grouped(count) + QLatin1Char(' ') + word +
           (count == 1 ? QString() : QStringLiteral("s"));
}

QString TableReadCostSheetModel::title() const {
    return QStringLiteral("Read ") + scopeLabel + QStringLiteral(" with cloud voices");
}

// With 120 lines, 100 cached, 20 new and 1 credit: "120 lines · 100 already generated · 20 new ·
// ~1 credit".
QString TableReadCostSheetModel::summary() const {
    return counted(lineCount, QStringLiteral("line")) + QStringLiteral(" · ") +
           grouped(cachedCount) + QStringLiteral(" already generated · ") + grouped(newCount) +
           QStringLiteral(" new · ~") + counted(credits, QStringLiteral("credit"));
}

// The whole-script wording leaves out the line count and gives only the cost.
QString TableReadCostSheetModel::confirmationLabel() const {
    const QString cost = counted(credits, QStringLiteral("credit"));
    if (isWholeScript) {
        return QStringLiteral("Generate the whole script (≈ ") + cost + QLatin1Char(')');
    }
    return QStringLiteral("Generate ") + counted(newCount, QStringLiteral("line")) +
           QStringLiteral(" (≈ ") + cost + QLatin1Char(')');
}

QString TableReadCostSheetModel::generateTitle() const {
    return QStringLiteral("Generate ") + counted(newCount, QStringLiteral("line")) +
           QStringLiteral(" · ") + counted(credits, QStringLiteral("credit"));
}

}  // namespace vivevod
