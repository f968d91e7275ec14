#pragma once

#include <QFont>
#include <QPaintDevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vivevod {

// The three faces screenplay text is set in.
enum class FontFace { regular, bold, italic };

// Finds the installed families that supply the screenplay faces and builds fonts from them.
//
// Each face tries "Vivevod Courier Prime", "Courier Prime", then "Courier New", and takes the
// first family that has the face itself (a font file of that weight and slant, not a synthesised
// one); when none has it, the system's fixed-pitch font is used with the face's weight and slant.
// The families are resolved once per process, on first use, which must come after the
// QGuiApplication exists.
//
// "Vivevod Courier Prime" is Courier Prime's own files (found through fontconfig) registered
// again as application fonts, with the typographic ascender, descender and line gap as the line
// metrics. Courier Prime's typographic ascender and descender add up to exactly one em, so a line
// of 12-point text is 12 points tall wherever Qt lays it out (layout lines, caret, selection):
// six lines to the inch, 57 lines to a 684-point page body, as on a typewriter. Its hhea metrics,
// which Qt uses otherwise, make lines of 16 points.
//
// Some packagings of Courier Prime (Debian's fonts-courier-prime among them) mark all four font
// files as the regular weight, so the font database cannot tell them apart and picks one file at
// random for every request. When the installed family lacks distinct bold or italic faces, the
// files are located through fontconfig, recognised by their file names ("Courier Prime Bold.otf"
// and so on), and registered again as application fonts with their weight, slant and names set.
//
// Both patched sets are made once and kept in the user's cache (ScreenplayFontCache); their
// folders are handed to fontconfig, so that a process whose font database is filled afterwards
// (the file-manager tools) reads neither the originals nor the copies. Where the database was
// filled before, the cached copies are registered as application fonts; where the cache cannot be
// used, the originals are patched in memory as before.
class ScreenplayFonts {
  public:
    static const QStringList& candidateFamilies();

    // The family supplying `face`, or nothing when only the system fixed font is left.
    static std::optional<QString> family(FontFace face);

    // A fresh font for `face` at `pointSize`.
    static QFont font(FontFace face, qreal pointSize);

    // The first of `candidates` for which `hasFace` holds.
    static std::optional<QString> firstAvailable(
        const QStringList& candidates, FontFace face,
        const std::function<bool(const QString& family, FontFace face)>& hasFace);

    // Whether `family` is Courier Prime, as installed or as registered here.
    static bool isCourierPrime(const QString& family);

    // Whether the font database holds families, as QFontDatabase::hasFamily tells. Each of its
    // answers runs the family through fontconfig's substitution rules (about a million
    // instructions), so the answers are kept until forget(), which registering fonts calls for.
    class FamilyPresence {
      public:
        bool has(const QString& family);
        void forget() { known_.clear(); }

      private:
        std::vector<std::pair<QString, bool>> known_;
    };

    // Whether the font database holds a real face of `family` for `face`.
    static bool hasFace(const QString& family, FontFace face);
    // The same, with the family's presence asked of `presence`.
    static bool hasFace(const QString& family, FontFace face, FamilyPresence& presence);

    // A paint device of 72 dots per inch, so that one point lays out as one unit. Text laid out
    // on it draws at the same size on any painter whose units are points.
    static std::unique_ptr<QPaintDevice> pointDevice();
};

}  // namespace vivevod
