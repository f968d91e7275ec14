/*
 * Lays out screenplay elements on Letter pages and draws them as a PDF. unitsOf groups the
 * elements into units that belong together, with rowsOf setting their text in lines at the indent
 * of their kind. paginate spreads the units over pages, breaking speeches where it may, and
 * writeScreenplayPdf draws the result with its title page, watermark and page numbers. Text sits
 * on a fixed grid, so a width is the number of characters times 7.2 and no font is measured.
 * Positions are in points from the top left corner.
 */
#include "ScreenplayPdfFixture.h"

#include "renderkit/ScreenplayFonts.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace vivevod::test {

namespace {

constexpr double kCharacterWidth = 7.2;
constexpr double kLinePitch = 12;
constexpr double kTopMargin = 72;
// 54 lines of 12 points take 648, which is the page height of 792 less 72 at the top and at the
// bottom.
constexpr int kLinesPerPage = 54;
// The text column runs from 108 to 540, which is 60 characters of 7.2.
constexpr double kRightEdge = 540;

struct Run {
    QString text;
    bool bold = false;
    bool italic = false;
};

// One piece of text on a printed line.
struct Placed {
    double x = 0;
    std::vector<Run> runs;
};

// One printed line; an empty one is a blank line.
struct Row {
    std::vector<Placed> items;
    // A speech may be broken after this line (onto the next page, with (MORE) and (CONT'D)).
    bool breakAfter = false;
};

// "**bold**" and "*italic*" spans of a text.
std::vector<Run> parseRuns(const QString& text) {
    std::vector<Run> runs;
    Run current;
    for (qsizetype i = 0; i < text.size();) {
        // Two stars are tested before one; otherwise a bold mark would read as italic switched on
        // and off again. A mark flips its style for what follows, so one left open styles the rest
        // of the text.
        if (text.mid(i, 2) == u"**") {
            // Marks at the start or next to each other leave no text between them, and no empty
            // run is kept for that.
            if (!current.text.isEmpty()) {
                runs.push_back(current);
            }
            current = Run{QString(), !current.bold, current.italic};
            i += 2;
        } else if (text[i] == u'*') {
            if (!current.text.isEmpty()) {
                runs.push_back(current);
            }
            current = Run{QString(), current.bold, !current.italic};
            i += 1;
        } else {
            current.text += text[i++];
        }
    }
    if (!current.text.isEmpty()) {
        runs.push_back(current);
    }
    return runs;
}

// The runs covering [start, start + length) of their concatenated text.
std::vector<Run> sliceRuns(const std::vector<Run>& runs, qsizetype start, qsizetype length) {
    std::vector<Run> out;
    qsizetype offset = 0;
    for (const Run& run : runs) {
        // The wanted range is cut to this run, in positions of the joined text. With runs "ab" and
        // "cd", start 1 and length 2 give 1 to 2 in the first run and 2 to 3 in the second: "b"
        // and "c", each with its own style.
        const qsizetype from = std::max(start, offset);
        const qsizetype to = std::min(start + length, offset + run.text.size());
        if (from < to) {
            out.push_back(Run{run.text.mid(from - offset, to - from), run.bold, run.italic});
        }
        offset += run.text.size();
    }
    return out;
}

// The text wrapped at spaces into lines of at most `width` characters.
std::vector<std::vector<Run>> wrapped(const QString& content, int width) {
    // Lines are measured on the text without its star marks, then cut from the runs so that the
    // styles survive a wrap.
    const std::vector<Run> runs = parseRuns(content);
    QString plain;
    for (const Run& run : runs) {
        plain += run.text;
    }
    std::vector<std::vector<Run>> lines;
    qsizetype start = 0;
    while (start < plain.size()) {
        qsizetype end = std::min(plain.size(), start + width);
        if (end < plain.size()) {
            // The search starts at the position just past the line, so a word that exactly fills
            // the width stays whole: "hello you" at width 5 finds the space at 5 and gives
            // "hello". A word longer than the width has no space to use and is cut at the width.
            const qsizetype space = plain.lastIndexOf(u' ', end);
            if (space > start) {
                end = space;
            }
        }
        lines.push_back(sliceRuns(runs, start, end - start));
        start = end;
        // Spaces at a break are dropped, so the next line starts with a letter at its indent.
        while (start < plain.size() && plain[start] == u' ') {
            ++start;
        }
    }
    return lines;
}

Row rowAt(double x, std::vector<Run> runs) {
    return Row{{Placed{x, std::move(runs)}}, false};
}

// The text goes in as one regular run without parsing, so stars in a cue, heading or transition
// are drawn as stars.
Row plainRow(double x, const QString& text) {
    return rowAt(x, {Run{text}});
}

// Lines of one element kind at its indent.
std::vector<Row> rowsOf(const ScriptElement& element, double offset = 0) {
    // The offset moves the three dual dialogue kinds to their column; the other kinds have fixed
    // positions and ignore it.
    const QString content = element.content.value_or(QString());
    std::vector<Row> rows;
    switch (element.type) {
        case ElementType::action:
            // 60 characters of 7.2 are 432 points, the full column from 108 to 540.
            for (auto& line : wrapped(content, 60)) {
                // Centred text is centred on the text column (1.5" to 7.5").
                double x = 108;
                if (element.isCentered.value_or(false)) {
                    qsizetype length = 0;
                    for (const Run& run : line) {
                        length += run.text.size();
                    }
                    // 324 is the middle of the column, (108 + 540) / 2. A line of 10 characters is
                    // 72 wide and starts at 288.
                    x = 324 - double(length) * kCharacterWidth / 2;
                }
                rows.push_back(rowAt(x, std::move(line)));
            }
            break;
        case ElementType::character:
            rows.push_back(plainRow(252, content));
            break;
        case ElementType::parenthetical:
            for (auto& line : wrapped(content, 25)) {
                rows.push_back(rowAt(216, std::move(line)));
            }
            break;
        case ElementType::dialogue:
            for (auto& line : wrapped(content, 35)) {
                rows.push_back(rowAt(180, std::move(line)));
                // Dialogue may break after any of its lines. Parenthetical lines are left unmarked
                // here, so a wrapped one is not split in its middle.
                rows.back().breakAfter = true;
            }
            break;
        case ElementType::transition:
            rows.push_back(plainRow(kRightEdge - content.size() * kCharacterWidth, content));
            // Set flush right: the 7 characters of "CUT TO:" take 50.4 and start at 489.6.
            break;
        case ElementType::dualDialogueCharacter:
            rows.push_back(plainRow(offset + 72, content));
            break;
        case ElementType::dualDialogueParenthetical:
            for (auto& line : wrapped(content, 20)) {
                rows.push_back(rowAt(offset + 36, std::move(line)));
            }
            break;
        case ElementType::dualDialogue:
            // 26 characters take 187.2 points, so the left column, starting at 108, ends by 295.2
            // and stays clear of the right one at 324.
            for (auto& line : wrapped(content, 26)) {
                rows.push_back(rowAt(offset, std::move(line)));
            }
            break;
        default:
            rows.push_back(plainRow(108, content));
            break;
    }
    return rows;
}

// What is laid out as one piece: a heading, an action paragraph, a transition, a speech or a
// pair of speeches side by side.
struct Unit {
    std::vector<Row> rows;
    std::optional<QString> cue;  // a speech: its cue, repeated with (CONT'D) after a break
};

std::vector<Unit> unitsOf(const std::vector<ScriptElement>& elements, bool sceneNumbers) {
    std::vector<Unit> units;
    for (std::size_t i = 0; i < elements.size();) {
        const ScriptElement& element = elements[i];
        const QString content = element.content.value_or(QString());
        // paginate puts its own blank line between units, so an action of nothing but spaces would
        // add a line too many.
        if (element.type == ElementType::action && content.trimmed().isEmpty()) {
            ++i;
            continue;
        }
        if (element.type == ElementType::sceneHeading) {
            Row row = plainRow(108, content);
            // The left number ends 28.8 points, four characters, before the heading, so "12"
            // starts at 64.8. The right one starts three characters past the right edge, at 561.6.
            if (sceneNumbers && element.sceneNumber) {
                const QString number = *element.sceneNumber;
                row.items.push_back(
                    Placed{108 - 28.8 - number.size() * kCharacterWidth, {Run{number}}});
                row.items.push_back(Placed{kRightEdge + 21.6, {Run{number}}});
            }
            units.push_back(Unit{{row}, std::nullopt});
            ++i;
            continue;
        }
        // Without a cue the unit stays in one piece in paginate, even if it is dialogue whose rows
        // are marked as breakable.
        if (element.type != ElementType::character) {
            units.push_back(Unit{rowsOf(element), std::nullopt});
            ++i;
            continue;
        }
        // A speech: the cue and its parentheticals and dialogue.
        std::size_t end = i + 1;
        while (end < elements.size() && (elements[end].type == ElementType::parenthetical ||
                                         elements[end].type == ElementType::dialogue)) {
            ++end;
        }
        // The left speech of a pair is stored with the ordinary kinds; just the cue that follows
        // it shows that the two belong side by side.
        if (end < elements.size() && elements[end].type == ElementType::dualDialogueCharacter) {
            // Side by side: the left speech at 1.5", the right one at 4.5".
            std::vector<Row> left{plainRow(180, content)};
            for (std::size_t k = i + 1; k < end; ++k) {
                // A copy takes the matching dual kind, so that rowsOf wraps the left speech to the
                // narrow column like the right one.
                ScriptElement asDual = elements[k];
                asDual.type = elements[k].type == ElementType::dialogue
                                  ? ElementType::dualDialogue
                                  : ElementType::dualDialogueParenthetical;
                for (Row& row : rowsOf(asDual, 108)) {
                    left.push_back(std::move(row));
                }
            }
            std::vector<Row> right = rowsOf(elements[end], 324);
            std::size_t after = end + 1;
            while (after < elements.size() &&
                   (elements[after].type == ElementType::dualDialogue ||
                    elements[after].type == ElementType::dualDialogueParenthetical)) {
                for (Row& row : rowsOf(elements[after], 324)) {
                    right.push_back(std::move(row));
                }
                ++after;
            }
            Unit unit;
            // Row by row, the two speeches share one printed line, and the longer one goes on
            // alone. The merged rows are not marked as breakable and the unit gets no cue, so a
            // pair stays on one page.
            for (std::size_t r = 0; r < std::max(left.size(), right.size()); ++r) {
                Row row;
                if (r < left.size()) {
                    row.items = left[r].items;
                }
                if (r < right.size()) {
                    row.items.insert(row.items.end(), right[r].items.begin(), right[r].items.end());
                }
                unit.rows.push_back(std::move(row));
            }
            units.push_back(std::move(unit));
            // Both speeches are used up, so the walk goes on after the right one.
            i = after;
            continue;
        }
        // The cue row is not marked as breakable, so a cue is not left alone above (MORE).
        Unit unit{{plainRow(252, content)}, content};
        for (std::size_t k = i + 1; k < end; ++k) {
            std::vector<Row> rows = rowsOf(elements[k]);
            // A break may also fall between two parts of the speech.
            rows.back().breakAfter = true;
            for (Row& row : rows) {
                unit.rows.push_back(std::move(row));
            }
        }
        // Nothing follows the last row, so a break there would put a repeated cue over an empty
        // speech.
        unit.rows.back().breakAfter = false;
        units.push_back(std::move(unit));
        i = end;
    }
    return units;
}

std::vector<std::vector<Row>> paginate(const std::vector<Unit>& units) {
    // There is a page from the start, so a script with no units still gives one empty page.
    std::vector<std::vector<Row>> pages(1);
    // The lines still free on the last page. This goes below zero after a unit that ran over the
    // bottom margin, which sends the next unit to a new page.
    const auto room = [&] { return kLinesPerPage - int(pages.back().size()); };
    for (const Unit& unit : units) {
        // A working copy, cut down as parts of a speech are placed on successive pages.
        std::vector<Row> rows = unit.rows;
        while (!rows.empty()) {
            // One blank line separates units, but none is put at the top of a page.
            const int blank = pages.back().empty() ? 0 : 1;
            if (int(rows.size()) + blank <= room()) {
                if (blank) {
                    pages.back().push_back(Row{});
                }
                pages.back().insert(pages.back().end(), rows.begin(), rows.end());
                break;
            }
            // Break a speech where it may break, keeping a line for (MORE).
            int breakAt = -1;
            if (unit.cue) {
                // The search goes from the last allowed break upwards, to keep as much as possible
                // on this page. What must fit is r + 1 rows, the blank line and (MORE): with 10
                // lines free and a blank, r is at most 7, and 8 + 1 + 1 fills the page. Row 0, the
                // cue, is not tried.
                for (int r = int(rows.size()) - 2; r >= 1; --r) {
                    if (rows[std::size_t(r)].breakAfter && r + 1 + blank + 1 <= room()) {
                        breakAt = r;
                        break;
                    }
                }
            }
            // With no usable break the unit is tried again on a fresh page. If the page is already
            // fresh, another would not help, so the rows are accepted as they are; this also ends
            // the loop.
            if (breakAt < 0) {
                if (pages.back().empty()) {
                    // Longer than a page and unbreakable: it runs over the bottom margin.
                    pages.back() = rows;
                    break;
                }
                pages.emplace_back();
                continue;
            }
            if (blank) {
                pages.back().push_back(Row{});
            }
            pages.back().insert(pages.back().end(), rows.begin(), rows.begin() + breakAt + 1);
            pages.back().push_back(plainRow(252, QStringLiteral("(MORE)")));
            pages.emplace_back();
            // The rest gets the cue from the unit, not from its own first row, so a speech broken
            // twice does not collect a second (CONT'D). A break takes away at least two rows and
            // adds one, so the rest keeps shrinking.
            std::vector<Row> rest{plainRow(252, *unit.cue + QStringLiteral(" (CONT'D)"))};
            rest.insert(rest.end(), rows.begin() + breakAt + 1, rows.end());
            rows = std::move(rest);
        }
    }
    return pages;
}

QFont faceFont(const Run& run) {
    // Bold is tested first, so text that is both bold and italic is drawn in bold.
    const FontFace face = run.bold     ? FontFace::bold
                          : run.italic ? FontFace::italic
                                       : FontFace::regular;
    return ScreenplayFonts::font(face, 12);
}

void drawRow(QPainter& painter, const Row& row, double baseline) {
    for (const Placed& placed : row.items) {
        double x = placed.x;
        for (const Run& run : placed.runs) {
            painter.setFont(faceFont(run));
            painter.drawText(QPointF(x, baseline), run.text);
            // The next run starts by character count, which keeps a change of face within a line
            // on the same grid as the wrapping.
            x += run.text.size() * kCharacterWidth;
        }
    }
}

void drawTitlePage(QPainter& painter, const std::map<QString, QString>& fields) {
    // A field missing from the map reads as empty, the same as one given without text.
    const auto field = [&](const char* key) {
        const auto it = fields.find(QString::fromLatin1(key));
        return it == fields.end() ? QString() : it->second;
    };
    const auto centred = [&](const QString& text, double baseline) {
        // Centred on the sheet, at 306 of 612, and not on the text column, whose middle is 324.
        drawRow(painter, plainRow(306 - text.size() * kCharacterWidth / 2, text), baseline);
    };
    double baseline = 300;
    centred(field("title"), baseline);
    baseline += 4 * kLinePitch;
    // A missing credit takes no space, so the authors move up in its place.
    if (!field("credit").isEmpty()) {
        centred(field("credit"), baseline);
        baseline += 2 * kLinePitch;
    }
    for (const QString& author : field("author").split(u'\n', Qt::SkipEmptyParts)) {
        centred(author, baseline);
        baseline += kLinePitch;
    }
    // The first contact line has its baseline at 672, so four lines end at 708, above the bottom
    // margin at 720. The date shares that first baseline, flush right.
    double bottom = 792 - 72 - 4 * kLinePitch;
    for (const QString& line : field("contact").split(u'\n', Qt::SkipEmptyParts)) {
        drawRow(painter, plainRow(108, line), bottom);
        bottom += kLinePitch;
    }
    const QString date = field("draftDate");
    if (!date.isEmpty()) {
        drawRow(painter, plainRow(kRightEdge - date.size() * kCharacterWidth, date),
                792 - 72 - 4 * kLinePitch);
    }
}

}  // namespace

// Returns the number of script pages drawn, without the title page, or -1 if the painter cannot
// start or finish.
int writeScreenplayPdf(const QString& path, const std::vector<ScriptElement>& elements,
                       const ScreenplayPdfOptions& options) {
    std::vector<std::vector<Row>> pages =
        paginate(unitsOf(elements, options.sceneNumbersInBothMargins));
    // The cut comes after pagination, so the pages that remain are laid out as in the full script.
    // Zero or less means no limit.
    if (options.maximumPages > 0 && int(pages.size()) > options.maximumPages) {
        pages.resize(std::size_t(options.maximumPages));
    }
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots to the inch and with no margins, one painter unit is one point on the sheet,
    // which the constants above rely on.
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Vivevod test fixture"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return -1;
    }
    if (!options.titlePage.empty()) {
        drawTitlePage(painter, options.titlePage);
        // The writer opens with one page ready, which the title has just used; the loop below asks
        // for a new one from its second page on.
        writer.newPage();
    }
    for (std::size_t p = 0; p < pages.size(); ++p) {
        if (p > 0) {
            writer.newPage();
        }
        // Drawn before the script so that the text lies on top. Saving and restoring keeps the
        // grey pen from reaching the rows.
        if (!options.watermark.isEmpty()) {
            painter.save();
            painter.setPen(QColor(200, 200, 200));
            QFont stamp = ScreenplayFonts::font(FontFace::bold, 60);
            painter.setFont(stamp);
            // A bold glyph at 60 points is taken as 36 wide, so "DRAFT" is 180 wide and starts at
            // 216.
            const double width = options.watermark.size() * 36.0;
            painter.drawText(QPointF(306 - width / 2, 430), options.watermark);
            painter.restore();
        }
        // The first script page goes without a number. The count leaves out the title page, so the
        // second script page reads "2." either way.
        if (p > 0) {
            const QString number = QString::number(p + 1) + u'.';
            drawRow(painter, plainRow(kRightEdge - number.size() * kCharacterWidth, number), 46);
        }
        for (std::size_t r = 0; r < pages[p].size(); ++r) {
            // The first baseline is at 82, and the last of 54 rows at 82 + 53 * 12 = 718, just
            // above the bottom margin.
            drawRow(painter, pages[p][r], kTopMargin + 10 + double(r) * kLinePitch);
        }
    }
    // Ending the painter finishes the document, so its failure counts as a failure to write.
    return painter.end() ? int(pages.size()) : -1;
}

}  // namespace vivevod::test
