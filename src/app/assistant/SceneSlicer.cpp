/*
 * Splits a flat element list into numbered scenes, then filters those scenes by heading text. The
 * filter puts query and headings through the same normalisation, so differences in case, spacing
 * or typographic marks don't prevent a match.
 */
#include "assistant/SceneSlicer.h"

#include "assistant/ToolDefinition.h"

#include <QRegularExpression>

namespace vivevod {

std::vector<SceneSlicer::Scene> SceneSlicer::scenes(const std::vector<ScriptElement>& elements) {
    std::vector<Scene> result;
    for (qsizetype i = 0; i < qsizetype(elements.size()); ++i) {
        const ScriptElement& element = elements[std::size_t(i)];
        if (element.type != ElementType::sceneHeading) {
            continue;
        }
        if (!result.empty()) {
            result.back().end = i - 1;
        }
        // The new scene ends at its own heading until the next heading, or the end of the list,
        // moves its end. With headings at 2 and 5 in nine elements, the scenes become 2–4 and 5–8.
        result.push_back(Scene{int(result.size()) + 1, element.content.value_or(QString()),
                               element.sceneNumber, i, i});
    }
    if (!result.empty()) {
        result.back().end = qsizetype(elements.size()) - 1;
    }
    return result;
}

QString SceneSlicer::normalizedHeading(const QString& heading) {
    static const QRegularExpression forcedNumber(QStringLiteral("\\s*#[^#\\s]+#\\s*$"));
    QString text = tool_support::trimmed(heading);
    if (text.startsWith(QLatin1Char('.'))) {
        text.remove(0, 1);
    }
    const QRegularExpressionMatch match = forcedNumber.match(text);
    if (match.hasMatch()) {
        text.remove(match.capturedStart(), match.capturedLength());
    }
    text = text.toUpper();
    text.replace(QChar(0x2019), QLatin1Char('\''));
    text.replace(QChar(0x2018), QLatin1Char('\''));
    text.replace(QChar(0x201C), QLatin1Char('"'));
    text.replace(QChar(0x201D), QLatin1Char('"'));
    text.replace(QChar(0x2014), QLatin1Char('-'));
    text.replace(QChar(0x2013), QLatin1Char('-'));
    // Runs after the long dashes have become hyphens, so a typed "--" and a single long dash
    // compare equal. As a whole, ".int. bar — day #12A#" becomes "INT. BAR - DAY".
    text.replace(QStringLiteral("--"), QStringLiteral("-"));
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
        .join(QLatin1Char(' '));
}

std::vector<SceneSlicer::Scene> SceneSlicer::scenes(const QString& matchingHeading,
                                                    const std::vector<Scene>& in) {
    const QString query = normalizedHeading(matchingHeading);
    std::vector<Scene> result;
    // Every string contains the empty string, so without this return a blank query would match
    // every scene.
    if (query.isEmpty()) {
        return result;
    }
    for (const Scene& scene : in) {
        if (normalizedHeading(scene.heading).contains(query)) {
            result.push_back(scene);
        }
    }
    return result;
}

}  // namespace vivevod
