/*
 * Builds the Markdown as one flat list of lines that is joined once at the end. The title block
 * goes in first if there is any metadata. Each element is then turned into its own list of lines
 * without regard to its neighbours, and the export loop alone decides where the empty lines
 * between blocks go. An element that yields an empty list is skipped there, so it leaves no gap.
 */
#include "markdown/MarkdownExporter.h"

#include "text/ScreenplayText.h"

#include <QStringList>

#include <algorithm>

namespace vivevod {

namespace {

// The value under `key` when it is present and not empty.
QString nonEmpty(const std::map<QString, QString>& metadata, const QString& key) {
    // An absent key and an empty value both come back as an empty string, so callers need only
    // test isEmpty().
    const auto it = metadata.find(key);
    return it == metadata.end() ? QString() : it->second;
}

// Each part written is followed by an empty string, which becomes the empty line after it. The
// closing "---" does not depend on the parts: metadata without a usable value still produces it.
void appendTitleBlock(QStringList& lines, const std::map<QString, QString>& metadata) {
    const QString title = nonEmpty(metadata, QStringLiteral("title"));
    if (!title.isEmpty()) {
        lines << QStringLiteral("# ") + title << QString();
    }
    QStringList byline;
    if (const QString credit = nonEmpty(metadata, QStringLiteral("credit")); !credit.isEmpty()) {
        byline << credit;
    }
    // "authors" counts only when there is no "author" key at all.
    const QString author = metadata.contains(QStringLiteral("author"))
                               ? nonEmpty(metadata, QStringLiteral("author"))
                               : nonEmpty(metadata, QStringLiteral("authors"));
    if (!author.isEmpty()) {
        byline << author;
    }
    if (!byline.isEmpty()) {
        // Credit "by" and author "X" share one emphasis, "*by X*"; with either missing, the join
        // adds no stray space.
        lines << u'*' + byline.join(u' ') + u'*' << QString();
    }
    if (const QString date = nonEmpty(metadata, QStringLiteral("draft date")); !date.isEmpty()) {
        lines << u'*' + date + u'*' << QString();
    }
    if (const QString contact = nonEmpty(metadata, QStringLiteral("contact")); !contact.isEmpty()) {
        lines << contact << QString();
    }
    lines << QStringLiteral("---") << QString();
}

// Heading marks for a section: its level kept within 1 to 6.
QString hashes(const std::optional<std::int64_t>& level) {
    // A missing level counts as 1; 0 also gives "#", and 9 gives "######".
    return QString(static_cast<qsizetype>(std::clamp<std::int64_t>(level.value_or(1), 1, 6)), u'#');
}

// The element's block; empty when the element makes none.
QStringList block(const ScriptElement& e) {
    const QString c = e.content.value_or(QString());
    switch (e.type) {
        case ElementType::sceneHeading: {
            QString line = QStringLiteral("## ") + c;
            if (e.sceneNumber && !e.sceneNumber->isEmpty()) {
                // Heading "INT. ROOM" with number "12" becomes "## INT. ROOM #12".
                line += QStringLiteral(" #") + *e.sceneNumber;
            }
            return {line};
        }
        case ElementType::action:
            // Trimming serves only the blank test; the action keeps its own leading and trailing
            // blanks.
            return text::trimmedBlanks(c).isEmpty() ? QStringList() : QStringList{c};
        case ElementType::character:
            return {QStringLiteral("**") + text::upperCased(c) + QStringLiteral("**")};
        case ElementType::dualDialogueCharacter:
            return {QStringLiteral("**") + text::upperCased(c) + QStringLiteral("** ^")};
        case ElementType::dialogue:
        case ElementType::dualDialogue: {
            QStringList lines;
            // The split keeps empty pieces, so "a\n\nb" gives "> a", "> ", "> b" and the speech
            // stays one quote.
            for (const QString& piece : c.split(u'\n')) {
                lines << QStringLiteral("> ") + piece;
            }
            return lines;
        }
        case ElementType::parenthetical:
        case ElementType::dualDialogueParenthetical: {
            QString p = text::trimmedBlanks(c);
            // Only one outer pair is dropped, as the asterisks take its place: "(beat)" becomes
            // "*beat*", "((x))" becomes "*(x)*".
            if (p.size() >= 2 && p.startsWith(u'(') && p.endsWith(u')')) {
                p = p.sliced(1, p.size() - 2);
            }
            return {u'*' + p + u'*'};
        }
        case ElementType::transition:
            return {u'*' + text::trimmedBlanks(c) + u'*'};
        case ElementType::pageBreak:
            return {QStringLiteral("---")};
        case ElementType::lyric:
            return {QStringLiteral("> *") + c + u'*'};
        case ElementType::synopsis:
            return {QStringLiteral("> *Synopsis:* ") + c};
        case ElementType::section:
            return {hashes(e.level) + u' ' + c};
        case ElementType::none:
            return c.isEmpty() ? QStringList() : QStringList{c};
    }
    return {};
}

}  // namespace

QString MarkdownExporter::exportDocument(const std::vector<ScriptElement>& elements,
                                         const std::map<QString, QString>& metadata) {
    QStringList lines;
    if (!metadata.empty()) {
        appendTitleBlock(lines, metadata);
    }
    // Starts true so that no separator precedes the first block: the title block already ends with
    // an empty line, and without one the text begins at once.
    bool afterEmptyLine = true;
    for (const ScriptElement& e : elements) {
        const QStringList blockLines = block(e);
        if (blockLines.isEmpty()) {
            continue;
        }
        if (!afterEmptyLine && !blockLines.first().isEmpty()) {
            lines << QString();
        }
        lines << blockLines;
        afterEmptyLine = blockLines.last().isEmpty();
    }
    // With no metadata and no blocks the result is a single line feed.
    return lines.join(u'\n') + u'\n';
}

}  // namespace vivevod
