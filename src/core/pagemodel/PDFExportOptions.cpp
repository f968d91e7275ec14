/*
 * Maps the export enums to their stored strings and back, gives the paper sizes, and hashes the
 * options. The string functions are the base: parsing compares against them and the enum hashes
 * are taken from them.
 */
#include "pagemodel/PDFExportOptions.h"

namespace vivevod {

QString rawValue(PDFPaperSize value) {
    return value == PDFPaperSize::a4 ? QStringLiteral("a4") : QStringLiteral("letter");
}

QString rawValue(WatermarkOrientation value) {
    switch (value) {
        case WatermarkOrientation::horizontal:
            return QStringLiteral("horizontal");
        case WatermarkOrientation::diagonal:
            return QStringLiteral("diagonal");
        case WatermarkOrientation::vertical:
            return QStringLiteral("vertical");
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return QStringLiteral("horizontal");
}

// Tries each listed size against its own raw value, so a new size must be added to the list of all
// sizes to be parsed.
std::optional<PDFPaperSize> paperSizeFromRawValue(const QString& raw) {
    for (PDFPaperSize size : allPaperSizes) {
        if (rawValue(size) == raw) {
            return size;
        }
    }
    return std::nullopt;
}

std::optional<WatermarkOrientation> watermarkOrientationFromRawValue(const QString& raw) {
    for (WatermarkOrientation orientation : allWatermarkOrientations) {
        if (rawValue(orientation) == raw) {
            return orientation;
        }
    }
    return std::nullopt;
}

PaperDimensions dimensions(PDFPaperSize size) {
    return size == PDFPaperSize::a4 ? PaperDimensions{595.44, 841.68} : PaperDimensions{612, 792};
}

size_t qHash(PDFPaperSize value, size_t seed) {
    // The leading :: selects Qt's string hash, as the overloads in this namespace would otherwise
    // hide it.
    return ::qHash(rawValue(value), seed);
}

size_t qHash(WatermarkOrientation value, size_t seed) {
    return ::qHash(rawValue(value), seed);
}

size_t qHash(const PDFExportOptions& o, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, o.includeTitlePage);
    seed = combine(seed, o.includeSceneNumbers);
    seed = combine(seed, o.includeSections);
    seed = combine(seed, o.includeSynopsis);
    seed = combine(seed, o.includeNotes);
    seed = combine(seed, o.includeRevisionMarks);
    // Takes the running seed and returns the new one, so the fields hashed so far stay included.
    seed = qHash(o.paperSize, seed);
    seed = combine(seed, o.pageHeader);
    seed = combine(seed, o.watermark);
    seed = qHash(o.watermarkOrientation, seed);
    // Equality treats 0 and -0 as the same, and equal options must have equal hashes.
    seed = combine(seed, o.watermarkSize == 0 ? 0.0 : o.watermarkSize);
    // Mixing in presence first separates an absent name from an empty one, which compare as
    // unequal.
    seed = combine(seed, o.sidesCharacter.has_value());
    if (o.sidesCharacter) {
        seed = combine(seed, *o.sidesCharacter);
    }
    seed = combine(seed, o.sidesHighlightCue);
    seed = combine(seed, o.sidesHighlightDialogueTint);
    seed = combine(seed, o.sidesHighlightMarginBar);
    seed = combine(seed, o.cueScriptCharacters.has_value());
    if (o.cueScriptCharacters) {
        // The set iterates in sorted order, so {B, A} and {A, B} give the same hash.
        for (const QString& name : *o.cueScriptCharacters) {
            seed = combine(seed, name);
        }
    }
    seed = combine(seed, o.cueScriptTailOnly);
    seed = combine(seed, qint64(o.cueScriptTailWordCount));
    seed = combine(seed, o.cueScriptBoldCue);
    seed = combine(seed, o.cueScriptHighlightDialogueTint);
    seed = combine(seed, o.cueScriptHighlightMarginBar);
    return seed;
}

}  // namespace vivevod
