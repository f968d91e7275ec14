#include "renderkit/ScreenplayFonts.h"

#include "renderkit/ScreenplayFontCache.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QLoggingCategory>
#include <QtEndian>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace vivevod {
namespace {

Q_LOGGING_CATEGORY(lcFonts, "ziri.roredodaz.vivevod.renderkit.fonts", QtWarningMsg)

const QString courierPrime = QStringLiteral("Courier Prime");
// The Courier Prime faces as this program registers them, with their typographic line metrics.
const QString screenplayCourierPrime = QStringLiteral("Vivevod Courier Prime");

bool styleMatches(const QString& family, const QString& style, FontFace face) {
    const bool italic = QFontDatabase::italic(family, style);
    const bool bold = QFontDatabase::weight(family, style) >= QFont::DemiBold;
    switch (face) {
        case FontFace::regular:
            return !italic && !bold;
        case FontFace::bold:
            return !italic && bold;
        case FontFace::italic:
            return italic && !bold;
    }
    return false;
}

// Font files fontconfig lists for `family`.
QStringList fontFilesOfFamily(const QString& family) {
    QStringList files;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) {
        return files;
    }
    const QByteArray familyUtf8 = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(familyUtf8.constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file) {
                files.append(QString::fromUtf8(reinterpret_cast<const char*>(file)));
            }
        }
        FcFontSetDestroy(set);
    }
    if (objects) {
        FcObjectSetDestroy(objects);
    }
    FcPatternDestroy(pattern);
    return files;
}

struct FaceFlags {
    bool bold = false;
    bool italic = false;
};

// The face a Courier Prime file holds, read from its file name; nothing for other files
// ("Courier Prime Code", "Courier Prime Sans", ...).
std::optional<FaceFlags> courierPrimeFaceOfFile(const QString& path) {
    QString stem = QFileInfo(path).completeBaseName().toLower();
    stem.remove(QLatin1Char(' ')).remove(QLatin1Char('-')).remove(QLatin1Char('_'));
    if (stem == u"courierprime" || stem == u"courierprimeregular") {
        return FaceFlags{false, false};
    }
    if (stem == u"courierprimebold") {
        return FaceFlags{true, false};
    }
    if (stem == u"courierprimeitalic") {
        return FaceFlags{false, true};
    }
    if (stem == u"courierprimebolditalic") {
        return FaceFlags{true, true};
    }
    return std::nullopt;
}

QString styleName(FaceFlags flags) {
    if (flags.bold && flags.italic) {
        return QStringLiteral("Bold Italic");
    }
    if (flags.bold) {
        return QStringLiteral("Bold");
    }
    return flags.italic ? QStringLiteral("Italic") : QStringLiteral("Regular");
}

quint32 tableChecksum(const uchar* table, quint32 length) {
    quint32 sum = 0;
    for (quint32 i = 0; i < length; i += 4) {
        quint32 word = 0;
        for (quint32 b = 0; b < 4; ++b) {
            word = (word << 8) | (i + b < length ? table[i + b] : 0);
        }
        sum += word;
    }
    return sum;
}

// A name table (format 0, Windows Unicode English records) naming the face `flags` of `family`.
QByteArray nameTable(const QString& family, FaceFlags flags) {
    const QString style = styleName(flags);
    QString postScript = family;
    postScript.remove(QLatin1Char(' '));
    postScript += QLatin1Char('-') + QString(style).remove(QLatin1Char(' '));
    const std::array<std::pair<quint16, QString>, 4> names{{
        {1, family},
        {2, style},
        {4, family + QLatin1Char(' ') + style},
        {6, postScript},
    }};
    const quint16 count = quint16(names.size());
    const quint16 stringOffset = quint16(6 + 12 * count);
    QByteArray records;
    QByteArray strings;
    const auto put16 = [](QByteArray& out, quint16 value) {
        out.append(char(value >> 8));
        out.append(char(value & 0xFF));
    };
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        for (const QChar c : text) {
            put16(utf16, c.unicode());
        }
        put16(records, 3);       // Windows
        put16(records, 1);       // Unicode BMP
        put16(records, 0x0409);  // English (United States)
        put16(records, id);
        put16(records, quint16(utf16.size()));
        put16(records, quint16(strings.size()));
        strings += utf16;
    }
    QByteArray table;
    put16(table, 0);
    put16(table, count);
    put16(table, stringOffset);
    return table + records + strings;
}

// Gives an OpenType font its face: the weight class and style bits (OS/2 usWeightClass and
// fsSelection, head macStyle) are set in place and the name table is replaced by one naming the
// face, appended at the end. Nothing for data that is not a well-formed table directory.
std::optional<QByteArray> withFace(QByteArray data, const QString& family, FaceFlags flags) {
    const qsizetype size = data.size();
    if (size < 12) {
        return std::nullopt;
    }
    auto* bytes = reinterpret_cast<uchar*>(data.data());
    const int tableCount = qFromBigEndian<quint16>(bytes + 4);
    if (12 + qsizetype(tableCount) * 16 > size) {
        return std::nullopt;
    }
    int os2 = -1;
    int head = -1;
    int name = -1;
    for (int i = 0; i < tableCount; ++i) {
        const uchar* record = bytes + 12 + i * 16;
        const QByteArray tag(reinterpret_cast<const char*>(record), 4);
        const quint32 offset = qFromBigEndian<quint32>(record + 8);
        const quint32 length = qFromBigEndian<quint32>(record + 12);
        if (qsizetype(offset) + qsizetype(length) > size) {
            return std::nullopt;
        }
        if (tag == "OS/2" && length >= 64) {
            os2 = i;
        } else if (tag == "head" && length >= 46) {
            head = i;
        } else if (tag == "name") {
            name = i;
        }
    }
    if (os2 < 0 || head < 0 || name < 0) {
        return std::nullopt;
    }
    const auto tableAt = [&](int index) {
        return bytes + qFromBigEndian<quint32>(bytes + 12 + index * 16 + 8);
    };
    uchar* os2Table = tableAt(os2);
    qToBigEndian<quint16>(flags.bold ? 700 : 400, os2Table + 4);
    quint16 selection = qFromBigEndian<quint16>(os2Table + 62);
    selection &= ~quint16(0x0001 | 0x0020 | 0x0040);
    selection |= (flags.italic ? 0x0001 : 0) | (flags.bold ? 0x0020 : 0) |
                 (!flags.italic && !flags.bold ? 0x0040 : 0);
    qToBigEndian<quint16>(selection, os2Table + 62);
    uchar* headTable = tableAt(head);
    quint16 macStyle = qFromBigEndian<quint16>(headTable + 44);
    macStyle =
        quint16((macStyle & ~0x0003) | (flags.bold ? 0x0001 : 0) | (flags.italic ? 0x0002 : 0));
    qToBigEndian<quint16>(macStyle, headTable + 44);

    const QByteArray names = nameTable(family, flags);
    while (data.size() % 4 != 0) {
        data.append('\0');
    }
    const quint32 nameOffset = quint32(data.size());
    data.append(names);
    while (data.size() % 4 != 0) {
        data.append('\0');
    }
    bytes = reinterpret_cast<uchar*>(data.data());
    uchar* record = bytes + 12 + name * 16;
    qToBigEndian<quint32>(tableChecksum(bytes + nameOffset, quint32(names.size())), record + 4);
    qToBigEndian<quint32>(nameOffset, record + 8);
    qToBigEndian<quint32>(quint32(names.size()), record + 12);
    return data;
}

// Gives an OpenType font its typographic line metrics as its line metrics: the OS/2 typographic
// ascender, descender and line gap replace the hhea ascender, descender and line gap and the OS/2
// Windows ascent and descent, and the "use typographic metrics" bit is set. Text laid out in it
// then stands on lines as tall as the typographic ascender and descender together (12 points for
// Courier Prime at 12 points). Nothing for data that is not a well-formed table directory.
std::optional<QByteArray> withTypographicLineMetrics(QByteArray data) {
    const qsizetype size = data.size();
    if (size < 12) {
        return std::nullopt;
    }
    auto* bytes = reinterpret_cast<uchar*>(data.data());
    const int tableCount = qFromBigEndian<quint16>(bytes + 4);
    if (12 + qsizetype(tableCount) * 16 > size) {
        return std::nullopt;
    }
    uchar* os2 = nullptr;
    uchar* hhea = nullptr;
    for (int i = 0; i < tableCount; ++i) {
        const uchar* record = bytes + 12 + i * 16;
        const QByteArray tag(reinterpret_cast<const char*>(record), 4);
        const quint32 offset = qFromBigEndian<quint32>(record + 8);
        const quint32 length = qFromBigEndian<quint32>(record + 12);
        if (qsizetype(offset) + qsizetype(length) > size) {
            return std::nullopt;
        }
        if (tag == "OS/2" && length >= 78) {
            os2 = bytes + offset;
        } else if (tag == "hhea" && length >= 10) {
            hhea = bytes + offset;
        }
    }
    if (!os2 || !hhea) {
        return std::nullopt;
    }
    const qint16 ascender = qFromBigEndian<qint16>(os2 + 68);
    const qint16 descender = qFromBigEndian<qint16>(os2 + 70);
    const qint16 lineGap = qFromBigEndian<qint16>(os2 + 72);
    if (ascender <= 0 || descender > 0) {
        return std::nullopt;
    }
    qToBigEndian<qint16>(ascender, hhea + 4);
    qToBigEndian<qint16>(descender, hhea + 6);
    qToBigEndian<qint16>(lineGap, hhea + 8);
    qToBigEndian<quint16>(quint16(ascender), os2 + 74);
    qToBigEndian<quint16>(quint16(-descender), os2 + 76);
    qToBigEndian<quint16>(quint16(qFromBigEndian<quint16>(os2 + 62) | 0x0080), os2 + 62);
    return data;
}

// The Courier Prime files fontconfig lists, with the face each holds.
struct FaceFile {
    QString path;
    FaceFlags face;
};

std::vector<FaceFile> courierPrimeFaceFiles() {
    std::vector<FaceFile> files;
    for (const QString& path : fontFilesOfFamily(courierPrime)) {
        if (const auto face = courierPrimeFaceOfFile(path)) {
            files.push_back({path, *face});
        }
    }
    return files;
}

// Whether fontconfig knows distinct bold and italic faces of `family`, as the font database
// would tell once filled (see hasFace).
bool fontconfigHasDistinctFaces(const QString& family) {
    bool bold = false;
    bool italic = false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) {
        return false;
    }
    const QByteArray familyUtf8 = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(familyUtf8.constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            int weight = FC_WEIGHT_REGULAR;
            int slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
            const bool isBold = weight >= FC_WEIGHT_DEMIBOLD;
            const bool isItalic = slant != FC_SLANT_ROMAN;
            bold = bold || (isBold && !isItalic);
            italic = italic || (isItalic && !isBold);
        }
        FcFontSetDestroy(set);
    }
    if (objects) {
        FcObjectSetDestroy(objects);
    }
    FcPatternDestroy(pattern);
    return bold && italic;
}

using FacePatch = std::optional<QByteArray> (*)(const QByteArray&, FaceFlags);

// The screenplay faces: typographic line metrics as the line metrics, family
// screenplayCourierPrime with the face set.
std::optional<QByteArray> screenplayFace(const QByteArray& data, FaceFlags face) {
    const auto patched = withTypographicLineMetrics(data);
    return patched ? withFace(*patched, screenplayCourierPrime, face) : std::nullopt;
}

// Courier Prime's own faces with their weight, slant and names set.
std::optional<QByteArray> namedFace(const QByteArray& data, FaceFlags face) {
    return withFace(data, courierPrime, face);
}

// Raise when the patches above change what they write: the cached copies are made again.
constexpr int patchVersion = 1;

// One patched set of the Courier Prime faces: its cached copies, when the cache has them.
struct PatchedFaces {
    std::vector<FaceFile> originals;
    FacePatch patch = nullptr;
    std::optional<ScreenplayFontCache::Set> cached;
};

// Finds or makes the cached copies of a set and hands their folder to fontconfig, so that the
// font database holds them when it is filled after this, without reading or querying a file.
PatchedFaces prepareFaces(const std::vector<FaceFile>& files, const QString& kind,
                          FacePatch patch) {
    PatchedFaces faces{files, patch, std::nullopt};
    std::vector<ScreenplayFontCache::Source> sources;
    for (const FaceFile& file : files) {
        // Numbered, as two files may hold one face.
        const QString copyName = QStringLiteral("%1-%2.otf")
                                     .arg(sources.size() + 1)
                                     .arg(styleName(file.face).remove(QLatin1Char(' ')));
        sources.push_back(
            {file.path, copyName, [patch, face = file.face](const QByteArray& original) {
                 return patch(original, face);
             }});
    }
    faces.cached = ScreenplayFontCache::ensure(ScreenplayFontCache::defaultRoot(), kind,
                                               patchVersion, sources);
    if (faces.cached) {
        const QByteArray folder = QFile::encodeName(faces.cached->folder);
        if (!FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(folder.constData()))) {
            qCInfo(lcFonts) << "fontconfig did not take the cached faces" << kind;
        }
    }
    return faces;
}

// Registers the faces of a set with the font database one by one: its cached copies, or the
// originals patched in memory when the cache could not be used. For a database that was filled
// before the set's folder reached fontconfig.
int registerOneByOne(const PatchedFaces& faces) {
    int registered = 0;
    if (faces.cached) {
        for (const QString& path : faces.cached->files) {
            registered += QFontDatabase::addApplicationFont(path) >= 0 ? 1 : 0;
        }
        return registered;
    }
    for (const FaceFile& file : faces.originals) {
        QFile original(file.path);
        if (original.size() > 16 * 1024 * 1024 || !original.open(QIODevice::ReadOnly)) {
            continue;
        }
        const auto patched = faces.patch(original.readAll(), file.face);
        if (patched && QFontDatabase::addApplicationFontFromData(*patched) >= 0) {
            ++registered;
        }
    }
    return registered;
}

// Registers the Courier Prime faces found through fontconfig again, each under the family
// screenplayCourierPrime with its face set and its typographic line metrics as its line metrics;
// and, when the installed family lacks distinct bold or italic faces, Courier Prime's own files
// with their faces set.
void registerCourierPrimeFaces(ScreenplayFonts::FamilyPresence& presence) {
    const std::vector<FaceFile> files = courierPrimeFaceFiles();
    if (files.empty()) {
        return;
    }
    const PatchedFaces screenplay =
        prepareFaces(files, QStringLiteral("screenplay"), &screenplayFace);
    std::optional<PatchedFaces> named;
    if (!fontconfigHasDistinctFaces(courierPrime)) {
        named = prepareFaces(files, QStringLiteral("named"), &namedFace);
    }
    if (!presence.has(screenplayCourierPrime)) {
        const int registered = registerOneByOne(screenplay);
        presence.forget();
        qCInfo(lcFonts) << "registered" << registered << "faces with typographic lines";
    }
    if (presence.has(courierPrime) &&
        !(ScreenplayFonts::hasFace(courierPrime, FontFace::bold, presence) &&
          ScreenplayFonts::hasFace(courierPrime, FontFace::italic, presence))) {
        const int registered = registerOneByOne(
            named ? *named : prepareFaces(files, QStringLiteral("named"), &namedFace));
        presence.forget();
        qCInfo(lcFonts) << "registered" << registered << "Courier Prime faces by file name";
    }
}

struct ResolvedFamilies {
    std::optional<QString> regular;
    std::optional<QString> bold;
    std::optional<QString> italic;
};

const ResolvedFamilies& resolvedFamilies() {
    static const ResolvedFamilies families = [] {
        ScreenplayFonts::FamilyPresence presence;
        registerCourierPrimeFaces(presence);
        const auto has = [&presence](const QString& family, FontFace face) {
            return ScreenplayFonts::hasFace(family, face, presence);
        };
        const QStringList& candidates = ScreenplayFonts::candidateFamilies();
        return ResolvedFamilies{
            ScreenplayFonts::firstAvailable(candidates, FontFace::regular, has),
            ScreenplayFonts::firstAvailable(candidates, FontFace::bold, has),
            ScreenplayFonts::firstAvailable(candidates, FontFace::italic, has),
        };
    }();
    return families;
}

}  // namespace

const QStringList& ScreenplayFonts::candidateFamilies() {
    static const QStringList families{screenplayCourierPrime, courierPrime,
                                      QStringLiteral("Courier New")};
    return families;
}

std::optional<QString> ScreenplayFonts::family(FontFace face) {
    const ResolvedFamilies& families = resolvedFamilies();
    switch (face) {
        case FontFace::regular:
            return families.regular;
        case FontFace::bold:
            return families.bold;
        case FontFace::italic:
            return families.italic;
    }
    return std::nullopt;
}

QFont ScreenplayFonts::font(FontFace face, qreal pointSize) {
    const std::optional<QString> name = family(face);
    QFont font = name ? QFont(*name) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!name) {
        font.setStyleHint(QFont::Monospace);
    }
    font.setPointSizeF(pointSize);
    font.setWeight(face == FontFace::bold ? QFont::Bold : QFont::Normal);
    font.setItalic(face == FontFace::italic);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

std::optional<QString> ScreenplayFonts::firstAvailable(
    const QStringList& candidates, FontFace face,
    const std::function<bool(const QString&, FontFace)>& hasFace) {
    for (const QString& candidate : candidates) {
        if (hasFace(candidate, face)) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool ScreenplayFonts::isCourierPrime(const QString& family) {
    return family == courierPrime || family == screenplayCourierPrime;
}

bool ScreenplayFonts::hasFace(const QString& family, FontFace face) {
    FamilyPresence presence;
    return hasFace(family, face, presence);
}

bool ScreenplayFonts::hasFace(const QString& family, FontFace face, FamilyPresence& presence) {
    if (!presence.has(family)) {
        return false;
    }
    const QStringList styles = QFontDatabase::styles(family);
    return std::any_of(styles.begin(), styles.end(),
                       [&](const QString& style) { return styleMatches(family, style, face); });
}

bool ScreenplayFonts::FamilyPresence::has(const QString& family) {
    for (const auto& [name, present] : known_) {
        if (name == family) {
            return present;
        }
    }
    const bool present = QFontDatabase::hasFamily(family);
    known_.emplace_back(family, present);
    return present;
}

std::unique_ptr<QPaintDevice> ScreenplayFonts::pointDevice() {
    auto image = std::make_unique<QImage>(1, 1, QImage::Format_ARGB32_Premultiplied);
    constexpr int dotsPerMeter = 2835;  // 72 dpi: 72 / 0.0254 = 2834.6
    image->setDotsPerMeterX(dotsPerMeter);
    image->setDotsPerMeterY(dotsPerMeter);
    return image;
}

}  // namespace vivevod
