#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>

namespace vivevod {

// The paper of an exported PDF. Raw values as stored; the order is that of allCases.
enum class PDFPaperSize : std::uint8_t { letter, a4 };

// The rotation of an exported PDF's watermark.
enum class WatermarkOrientation : std::uint8_t { horizontal, diagonal, vertical };

QString rawValue(PDFPaperSize value);
QString rawValue(WatermarkOrientation value);
// Exact, case-sensitive match of a raw value.
std::optional<PDFPaperSize> paperSizeFromRawValue(const QString& raw);
std::optional<WatermarkOrientation> watermarkOrientationFromRawValue(const QString& raw);

inline constexpr PDFPaperSize allPaperSizes[] = {PDFPaperSize::letter, PDFPaperSize::a4};
inline constexpr WatermarkOrientation allWatermarkOrientations[] = {
    WatermarkOrientation::horizontal, WatermarkOrientation::diagonal,
    WatermarkOrientation::vertical};

// Page width and height in points: 612 x 792 for letter, 595.44 x 841.68 for A4.
struct PaperDimensions {
    double width = 0;
    double height = 0;
};
PaperDimensions dimensions(PDFPaperSize size);

// The plain value that describes one PDF export: what is printed, the paper, header, watermark
// and the two special modes (sides: one character's scenes; cue scripts: chosen characters'
// lines with their cues). The modes follow from the fields; see isSidesMode() and
// isCueScriptMode(). A plain value; any thread.
struct PDFExportOptions {
    bool includeTitlePage = true;
    bool includeSceneNumbers = true;
    bool includeSections = false;
    bool includeSynopsis = false;
    bool includeNotes = true;
    bool includeRevisionMarks = true;
    PDFPaperSize paperSize = PDFPaperSize::letter;
    QString pageHeader;
    QString watermark;
    WatermarkOrientation watermarkOrientation = WatermarkOrientation::horizontal;
    double watermarkSize = 48;
    std::optional<QString> sidesCharacter;
    bool sidesHighlightCue = true;
    bool sidesHighlightDialogueTint = false;
    bool sidesHighlightMarginBar = false;
    std::optional<std::set<QString>> cueScriptCharacters;
    bool cueScriptTailOnly = false;
    std::int64_t cueScriptTailWordCount = 4;
    bool cueScriptBoldCue = true;
    bool cueScriptHighlightDialogueTint = false;
    bool cueScriptHighlightMarginBar = false;

    // Sides mode: a sides character is present (even an empty one).
    bool isSidesMode() const { return sidesCharacter.has_value(); }
    // Cue-script mode: the set of characters is present and holds a name.
    bool isCueScriptMode() const {
        return cueScriptCharacters.has_value() && !cueScriptCharacters->empty();
    }

    friend bool operator==(const PDFExportOptions&, const PDFExportOptions&) = default;
};

size_t qHash(PDFPaperSize value, size_t seed = 0);
size_t qHash(WatermarkOrientation value, size_t seed = 0);
// Every field in declaration order; the set of names independently of its order (it is
// sorted), a watermark size of -0 like 0.
size_t qHash(const PDFExportOptions& value, size_t seed = 0);

}  // namespace vivevod
