/*
 * Estimates on which pages each scene falls and compares that with the beats of a story template.
 * The element list becomes scene rows by counting estimated lines, and the last scene's end page
 * serves as the script's length. Each beat is then matched to a scene, and the scenes between act
 * boundaries are counted. The pages rest on the fixed line and wrap figures below, not on a real
 * page layout. The answer is a JSON object, or a failure when there are no elements or no scene
 * headings.
 */
#include "assistant/JsonText.h"
#include "assistant/Tools.h"
#include "text/ScreenplayText.h"

namespace vivevod {

namespace {

using namespace tool_support;

constexpr std::int64_t kLinesPerPage = 55;
// Estimated characters on one line of action, and below it of dialogue or lyrics.
constexpr std::int64_t kActionWrap = 60;
constexpr std::int64_t kDialogueWrap = 35;

struct Beat {
    const char* name;
    // Expected position as a share of the script's length, from 0.0 at the start to 1.0 at the
    // end.
    double ratio;
};

// Pages count from 1 and both ends are inclusive. endPage stays 0 until the next heading, or the
// end of the list, closes the scene.
struct SceneRow {
    std::int64_t sceneNumber = 0;
    QString heading;
    std::int64_t startPage = 0;
    std::int64_t endPage = 0;
    // Rounds down: a scene on pages 3 to 6 has its middle on page 4.
    std::int64_t middle() const { return (startPage + endPage) / 2; }
};

// The names carry meaning: run takes a beat whose name contains "Act" or "Midpoint" as an act
// boundary, so renaming or adding a beat can change the act counts.
const std::vector<Beat>& threeAct() {
    static const std::vector<Beat> beats = {{"Opening Image", 0.0}, {"Inciting Incident", 0.12},
                                            {"Act 1 Break", 0.25},  {"Midpoint", 0.5},
                                            {"Act 2 Break", 0.75},  {"Climax", 0.9},
                                            {"Final Image", 1.0}};
    return beats;
}

const std::vector<Beat>& fourAct() {
    static const std::vector<Beat> beats = {
        {"Opening Image", 0.0}, {"Act 1 Break", 0.25}, {"Midpoint (Act 2/3 Break)", 0.5},
        {"Act 3 Break", 0.75},  {"Climax", 0.9},       {"Final Image", 1.0}};
    return beats;
}

// Division rounded up, for a of zero or more and a positive b: 60 characters at 60 a line give 1,
// 61 give 2. Zero gives 0, which the callers raise to 1.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    return (a + b - 1) / b;
}

// For 110 pages, ratio 0.12 gives 13.2 and so page 13; ratio 0.0 gives 0, raised to page 1.
std::int64_t pageOf(double ratio, std::int64_t total) {
    return std::max<std::int64_t>(1, std::int64_t(JsonText::rounded(ratio * double(total), 0)));
}

// Walks the elements once with a running line total. Lines before the first heading count too, so
// the first scene can start after page 1.
std::vector<SceneRow> sceneRows(const std::vector<ScriptElement>& list) {
    std::vector<SceneRow> rows;
    std::int64_t lines = 0;
    for (const ScriptElement& element : list) {
        // Characters as the writer sees them: an emoji or a letter with its marks counts once.
        const std::int64_t length = element.content ? text::graphemeCount(*element.content) : 0;
        switch (element.type) {
            case ElementType::sceneHeading:
                if (!rows.empty()) {
                    // The previous scene ends with the lines counted so far, so this must come
                    // before the new heading adds its own.
                    rows.back().endPage = std::max<std::int64_t>(1, ceilDiv(lines, kLinesPerPage));
                }
                // The + 1 asks for the page of the heading's own line. After 55 lines the previous
                // scene ends on page 1 and this one starts on page 2; after 54 both share page 1.
                rows.push_back(SceneRow{
                    std::int64_t(rows.size()) + 1, trimmed(element.content.value_or(QString())),
                    std::max<std::int64_t>(1, ceilDiv(lines + 1, kLinesPerPage)), 0});
                lines += 2;
                break;
            case ElementType::action:
                // An action of 130 characters takes 3 lines plus 1 extra, 4 in all; an empty one
                // still takes 2.
                lines += std::max<std::int64_t>(1, ceilDiv(length, kActionWrap)) + 1;
                break;
            case ElementType::dialogue:
            case ElementType::lyric:
                // No extra line here: 80 characters of dialogue take 3 lines.
                lines += std::max<std::int64_t>(1, ceilDiv(length, kDialogueWrap));
                break;
            default:
                lines += 1;
                break;
        }
    }
    if (!rows.empty()) {
        // No heading follows the last scene, so it is closed with the full line total. Its end
        // page is what run reports as total_pages.
        rows.back().endPage = std::max<std::int64_t>(1, ceilDiv(lines, kLinesPerPage));
    }
    return rows;
}

class ComputeStructureTool final : public ToolDefinition {
  public:
    QString name() const override { return QStringLiteral("compute_structure"); }
    QString description() const override {
        return QStringLiteral(
            "Analyze the screenplay's structure: total pages, scene-per-act distribution, and how "
            "closely each story beat (Inciting Incident, Midpoint, Climax, etc) lands at its "
            "expected page. Use to answer 'is my act 1 too long?' or 'where should the midpoint "
            "fall?'.");
    }
    const Object& parameters() const override {
        // Built on the first call and kept, so the returned reference stays valid.
        static const Object schemaObject = schema(
            Object{{key("target"),
                    JSONValue(Object{
                        {key("type"), JSONValue(key("string"))},
                        {key("enum"), JSONValue(JSONValue::Array{JSONValue(key("three_act")),
                                                                 JSONValue(key("four_act"))})},
                        {key("description"),
                         JSONValue(QStringLiteral("Structural template to evaluate against. "
                                                  "Default three_act."))}})}});
        return schemaObject;
    }

    QCoro::Task<ToolResult> execute(Object arguments,
                                    std::shared_ptr<ToolContext> context) const override {
        co_return run(arguments, *context);
    }

  private:
    static ToolResult run(const Object& arguments, const ToolContext& context) {
        const std::vector<ScriptElement> list = elements(context);
        if (list.empty()) {
            return ToolResult::failure(QStringLiteral("No document is open or it's empty."));
        }
        const std::optional<QString> target = stringArgument(arguments, "target");
        // A missing target, or one other than four_act, selects the three-act beats.
        const std::vector<Beat>& beats =
            target == QLatin1String("four_act") ? fourAct() : threeAct();
        const std::vector<SceneRow> rows = sceneRows(list);
        if (rows.empty()) {
            return ToolResult::failure(QStringLiteral("No scene headings found."));
        }
        const std::int64_t total = rows.back().endPage;

        JSONValue::Array beatObjects;
        for (const Beat& beat : beats) {
            const std::int64_t expected = pageOf(beat.ratio, total);
            const SceneRow* actual = nullptr;
            // The first scene that covers the page wins: with scenes on pages 12 to 13 and 13 to
            // 15, page 13 goes to the earlier one.
            for (const SceneRow& row : rows) {
                if (row.startPage <= expected && expected <= row.endPage) {
                    actual = &row;
                    break;
                }
            }
            // Happens only for pages before the first heading, since each scene starts on the page
            // where the previous one ends or on the next. The scene with the nearest start or end
            // is taken, the earlier one on a tie. As rows is not empty, actual is set after this.
            if (actual == nullptr) {
                std::int64_t best = 0;
                for (const SceneRow& row : rows) {
                    const std::int64_t distance = std::min(std::abs(row.startPage - expected),
                                                           std::abs(row.endPage - expected));
                    if (actual == nullptr || distance < best) {
                        actual = &row;
                        best = distance;
                    }
                }
            }
            // The deviation is positive when the scene lies later than expected: a scene on pages
            // 12 to 16 has middle 14, which is 1 page past an expected 13.
            beatObjects.emplace_back(
                Object{{key("name"), JSONValue(key(beat.name))},
                       {key("expected_page"), JSONValue(expected)},
                       {key("actual_scene"), JSONValue(actual->sceneNumber)},
                       {key("actual_heading"), JSONValue(actual->heading)},
                       {key("deviation_pages"), JSONValue(actual->middle() - expected)}});
        }

        // With 120 pages both templates give the boundaries 1, 30, 60, 90 and 120. The midpoint is
        // a boundary too, so three_act also yields four counts.
        std::vector<std::int64_t> boundaries{pageOf(0.0, total)};
        for (const Beat& beat : beats) {
            const QString name = key(beat.name);
            if (name.contains(QLatin1String("Act")) || name.contains(QLatin1String("Midpoint"))) {
                boundaries.push_back(pageOf(beat.ratio, total));
            }
        }
        boundaries.push_back(pageOf(1.0, total));
        JSONValue::Array perAct;
        for (std::size_t act = 0; act + 1 < boundaries.size(); ++act) {
            const std::int64_t lo = boundaries[act];
            const std::int64_t hi = boundaries[act + 1];
            // Every act ends before its boundary page, the last one too: a scene whose middle is
            // the last page falls in no act.
            std::int64_t count = 0;
            for (const SceneRow& row : rows) {
                const std::int64_t m = row.middle();
                if (lo <= m && m < hi) {
                    ++count;
                }
            }
            perAct.emplace_back(count);
        }
        return ToolResult::json(
            Object{{key("target"), JSONValue(target.value_or(QStringLiteral("three_act")))},
                   {key("total_pages"), JSONValue(total)},
                   {key("scene_count"), JSONValue(std::int64_t(rows.size()))},
                   {key("scenes_per_act"), JSONValue(std::move(perAct))},
                   {key("beats"), JSONValue(std::move(beatObjects))}});
    }
};

}  // namespace

const ToolDefinition& computeStructureTool() {
    // One shared instance for the life of the program; the tool has no fields, so calls have no
    // state in common.
    static const ComputeStructureTool tool;
    return tool;
}

}  // namespace vivevod
