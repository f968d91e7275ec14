#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <utility>

namespace vivevod::sync {

// Names of conflict copies: the suffix " (conflicted copy from <device>, <date>)" is added to a
// document's name after any old suffix is stripped, so copies of copies do not pile suffixes up.
// "Characters" are user-perceived characters; "bytes" are the bytes a name takes in a file
// system: the UTF-8 bytes of the text as written or, when more, those of its canonical
// decomposition (NFD, the form some file systems store). Pure functions; the date, time zone and
// locale are always the caller's.
namespace ConflictCopyNaming {

inline constexpr const char* marker = "conflicted copy from";
inline constexpr const char* suffixOpener = " (conflicted copy from ";
inline constexpr int maxFilenameCharacters = 200;
inline constexpr int maxFilenameUTF8Bytes = 250;
inline constexpr int maxDeviceNameCharacters = 40;
inline constexpr const char* fallbackDeviceLabel = "another device";
inline constexpr const char* untitled = "Untitled";

// (stem, extension); the extension is "" when the name has none. An extension is 1 to 16
// letters or digits after the last dot, which is not the name's first character.
std::pair<QString, QString> splitExtension(const QString& name);
QString strippingConflictSuffix(const QString& name);
bool hasConflictSuffix(const QString& name);
QString sanitizedStem(const QString& stem);
QString deviceLabel(const QString& deviceName);
// "5 Mar 2025 at 14.03.09" for locale "en_US_POSIX".
QString timestamp(const QDateTime& date, const QTimeZone& timeZone, const QString& locale);
// Whole characters go from the end while more than one is left; one character still over the
// byte budget (a letter under hundreds of combining marks) keeps the start of it that fits,
// never cut inside a code point, and at least its first code point.
QString truncatedStem(const QString& stem, int maxCharacters, int maxUTF8Bytes);
// Within maxFilenameCharacters and maxFilenameUTF8Bytes whatever its parts hold: when the
// device label, the date or the extension leave the stem no room, every part gives up bytes,
// the largest first, a shortened device label ending in "…".
QString conflictFilename(const QString& filename, const QString& deviceName, const QDateTime& date,
                         const QTimeZone& timeZone, const QString& locale);
// A second name for the copy of `conflictFilename` (a name conflictFilename() made): " " and
// `mark` (a number, a few letters) between its stem and its conflict suffix, within the same
// bounds. The mark is never cut: the stem, and when it cannot give enough, the other parts, make
// room for it, so that every mark gives a name of its own.
QString markedFilename(const QString& conflictFilename, const QString& mark);
QString conflictTitle(const QString& title, const QString& deviceName, const QDateTime& date,
                      const QTimeZone& timeZone, const QString& locale);

// The bytes `text` takes as a file name: its UTF-8 bytes as written, or those of its canonical
// decomposition when more. A name within a budget of these fits whichever form is stored.
int nameByteLength(const QString& text);

// Counting helper, exposed for tests.
int characterCount(const QString& text);

}  // namespace ConflictCopyNaming

}  // namespace vivevod::sync
