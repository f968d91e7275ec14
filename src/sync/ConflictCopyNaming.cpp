#include "ConflictCopyNaming.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vivevod::sync::ConflictCopyNaming {
namespace {

icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                              int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The UTF-16 offsets at which the text's user-perceived characters end.
std::vector<qsizetype> characterEnds(const QString& text) {
    std::vector<qsizetype> ends;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        for (qsizetype i = 1; i <= text.size(); ++i) {
            ends.push_back(i);
        }
        return ends;
    }
    const icu::UnicodeString u = toIcu(text);
    it->setText(u);
    it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
        ends.push_back(end);
    }
    return ends;
}

QString firstCharacters(const QString& text, int count) {
    if (count <= 0) {
        return QString();
    }
    const auto ends = characterEnds(text);
    if (std::size_t(count) >= ends.size()) {
        return text;
    }
    return text.left(ends[std::size_t(count) - 1]);
}

bool isControl(char32_t c) {
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// Every control or format character replaced with one space.
QString replaceControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const uint cp : text.toUcs4()) {
        const char32_t c = char32_t(cp);
        if (isControl(c)) {
            out += QLatin1Char(' ');
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

QString suffixOf(const QString& label, const QString& time) {
    return QLatin1String(suffixOpener) + label + QStringLiteral(", ") + time + QLatin1Char(')');
}

QString suffix(const QString& deviceName, const QDateTime& date, const QTimeZone& timeZone,
               const QString& locale) {
    return suffixOf(deviceLabel(deviceName), timestamp(date, timeZone, locale));
}

// The longest start of `text` that fits `maxUTF8Bytes`, cut between code points, so never inside
// a UTF-8 sequence or a surrogate pair; at least the first code point. A text's bytes (its UTF-8,
// its decomposition) are made code point by code point, so they grow with every one kept.
QString codePointPrefix(const QString& text, int maxUTF8Bytes) {
    std::vector<qsizetype> ends;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())) {
            ends.push_back(i + 1);
        }
    }
    std::size_t kept = 1;
    std::size_t tooMany = ends.size() + 1;
    while (kept + 1 < tooMany) {
        const std::size_t tried = (kept + tooMany) / 2;
        if (nameByteLength(text.left(ends[tried - 1])) <= maxUTF8Bytes) {
            kept = tried;
        } else {
            tooMany = tried;
        }
    }
    return ends.empty() ? QString() : text.left(ends[kept - 1]);
}

// `text` within `maxUTF8Bytes`: whole characters go from its end while more than one is left;
// one character still too large (a letter under hundreds of marks) keeps the start of it that
// fits, and at least its first code point.
QString fittedToBytes(const QString& text, int maxUTF8Bytes) {
    QString fitted = text;
    auto ends = characterEnds(fitted);
    while (ends.size() > 1 && nameByteLength(fitted) > maxUTF8Bytes) {
        ends.pop_back();
        fitted = fitted.left(ends.back());
    }
    return nameByteLength(fitted) > maxUTF8Bytes ? codePointPrefix(fitted, maxUTF8Bytes) : fitted;
}

// The most bytes that each of the parts measured `sizes` may keep so that together they fit
// `budget`: the largest share for which they do, so that only the largest parts are shortened,
// and to the same size.
int fairShare(std::initializer_list<int> sizes, int budget) {
    const auto fits = [&](int share) {
        int total = 0;
        for (const int size : sizes) {
            total += std::min(size, share);
        }
        return total <= budget;
    };
    int share = 0;
    int tooMuch = budget + 1;
    while (share + 1 < tooMuch) {
        const int tried = share + (tooMuch - share) / 2;
        if (fits(tried)) {
            share = tried;
        } else {
            tooMuch = tried;
        }
    }
    return share;
}

}  // namespace

int characterCount(const QString& text) {
    return int(characterEnds(text).size());
}

int nameByteLength(const QString& text) {
    const int written = int(text.toUtf8().size());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return written;
    }
    const icu::UnicodeString normalized = nfd->normalize(toIcu(text), status);
    if (U_FAILURE(status)) {
        return written;
    }
    // A singleton decomposition (KELVIN SIGN to K, OHM SIGN to omega) is shorter than what is
    // written: the file system gets the longer of the two.
    return std::max(written, int(fromIcu(normalized).toUtf8().size()));
}

std::pair<QString, QString> splitExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        return {name, QString()};
    }
    const QString extension = name.mid(dot + 1);
    if (extension.isEmpty() || characterCount(extension) > 16) {
        return {name, QString()};
    }
    for (const uint cp : extension.toUcs4()) {
        if (!QChar::isLetterOrNumber(char32_t(cp))) {
            return {name, QString()};
        }
    }
    return {name.left(dot), extension};
}

QString strippingConflictSuffix(const QString& name) {
    QString text = name;
    const QString opener = QLatin1String(suffixOpener);
    while (text.endsWith(QLatin1Char(')'))) {
        const qsizetype at = text.lastIndexOf(opener);
        if (at < 0) {
            break;
        }
        text.truncate(at);
    }
    return text;
}

bool hasConflictSuffix(const QString& name) {
    return strippingConflictSuffix(name) != name;
}

QString sanitizedStem(const QString& stem) {
    QString text = stem;
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    text.replace(QLatin1Char(':'), QLatin1Char('-'));
    text = replaceControls(text);
    qsizetype start = 0;
    while (start < text.size() &&
           (text[start] == QLatin1Char('.') || text[start] == QLatin1Char('-') ||
            text[start] == QLatin1Char(' '))) {
        ++start;
    }
    text = text.mid(start).trimmed();
    return text.isEmpty() ? QLatin1String(untitled) : text;
}

QString deviceLabel(const QString& deviceName) {
    QString text = deviceName;
    text.remove(QLatin1String(marker));
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    text.replace(QLatin1Char(':'), QLatin1Char('-'));
    text = replaceControls(text).simplified();
    if (characterCount(text) > maxDeviceNameCharacters) {
        text = firstCharacters(text, maxDeviceNameCharacters).trimmed() + QChar(0x2026);
    }
    return text.isEmpty() ? QLatin1String(fallbackDeviceLabel) : text;
}

QString timestamp(const QDateTime& date, const QTimeZone& timeZone, const QString& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"d MMM yyyy 'at' HH.mm.ss"),
                                 icu::Locale(locale.toUtf8().constData()), status);
    if (U_FAILURE(status)) {
        return date.toTimeZone(timeZone).toString(QStringLiteral("d MMM yyyy 'at' HH.mm.ss"));
    }
    format.adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(timeZone.id()))));
    icu::UnicodeString out;
    format.format(UDate(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString truncatedStem(const QString& stem, int maxCharacters, int maxUTF8Bytes) {
    QString text = stem;
    const auto ends = characterEnds(text);
    const int limit = std::max(maxCharacters, 1);
    if (ends.size() > std::size_t(limit)) {
        text = text.left(ends[std::size_t(limit) - 1]);
    }
    text = fittedToBytes(text, maxUTF8Bytes).trimmed();
    return text.isEmpty() ? QLatin1String(untitled) : text;
}

namespace {

// A conflict file name from its parts: the stem, then " " and `mark` when there is one, then the
// suffix of the device label and the date, then the extension. The stem gives up what the rest
// leaves no room for; when that is not enough (a character under hundreds of marks), every part
// but the mark gives up bytes, the largest first, a shortened device label ending in "…". The
// mark is never cut, so names that differ in it stay apart.
QString assembled(const QString& stem, const QString& label, const QString& time,
                  const QString& extension, const QString& mark) {
    const QString marked = mark.isEmpty() ? QString() : QLatin1Char(' ') + mark;
    const auto named = [&](const QString& shownLabel, const QString& shownTime,
                           const QString& ext) {
        const QString tail = marked + suffixOf(shownLabel, shownTime);
        const QString extensionPart = ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
        const int characters =
            maxFilenameCharacters - characterCount(tail) - characterCount(extensionPart);
        const int bytes =
            maxFilenameUTF8Bytes - nameByteLength(tail) - nameByteLength(extensionPart);
        return truncatedStem(stem, characters, bytes) + tail + extensionPart;
    };
    const QString name = named(label, time, extension);
    if (nameByteLength(name) <= maxFilenameUTF8Bytes) {
        return name;
    }
    const int fixed =
        nameByteLength(marked + suffixOf(QString(), QString())) + (extension.isEmpty() ? 0 : 1);
    const int share = fairShare({nameByteLength(stem), nameByteLength(label), nameByteLength(time),
                                 nameByteLength(extension)},
                                maxFilenameUTF8Bytes - fixed);
    const QString ellipsis(QChar(0x2026));
    const QString shortLabel =
        nameByteLength(label) <= share
            ? label
            : fittedToBytes(label, share - nameByteLength(ellipsis)).trimmed() + ellipsis;
    return named(shortLabel, fittedToBytes(time, share), fittedToBytes(extension, share));
}

}  // namespace

QString conflictFilename(const QString& filename, const QString& deviceName, const QDateTime& date,
                         const QTimeZone& timeZone, const QString& locale) {
    const auto [stem, extension] = splitExtension(filename);
    return assembled(sanitizedStem(strippingConflictSuffix(stem)), deviceLabel(deviceName),
                     timestamp(date, timeZone, locale), extension, QString());
}

QString markedFilename(const QString& conflictFilename, const QString& mark) {
    const auto [stem, extension] = splitExtension(conflictFilename);
    const QString base = strippingConflictSuffix(stem);
    const QString tail = stem.mid(base.size());
    // The suffix this file's naming made: the opener, the device label, ", ", the date and ")".
    // The date holds no ", "; a label may.
    const QString opener = QLatin1String(suffixOpener);
    if (tail.startsWith(opener) && tail.endsWith(QLatin1Char(')'))) {
        const QString inner = tail.mid(opener.size(), tail.size() - opener.size() - 1);
        const qsizetype comma = inner.lastIndexOf(QStringLiteral(", "));
        if (comma >= 0) {
            return assembled(base, inner.left(comma), inner.mid(comma + 2), extension, mark);
        }
    }
    // A name without such a suffix: the stem makes room for the mark.
    const QString kept = QLatin1Char(' ') + mark + tail +
                         (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    return truncatedStem(base, maxFilenameCharacters - characterCount(kept),
                         maxFilenameUTF8Bytes - nameByteLength(kept)) +
           kept;
}

QString conflictTitle(const QString& title, const QString& deviceName, const QDateTime& date,
                      const QTimeZone& timeZone, const QString& locale) {
    QString base = strippingConflictSuffix(title).trimmed();
    if (base.isEmpty()) {
        base = QLatin1String(untitled);
    }
    return base + suffix(deviceName, date, timeZone, locale);
}

}  // namespace vivevod::sync::ConflictCopyNaming
