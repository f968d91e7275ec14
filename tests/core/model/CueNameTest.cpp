/*
 * Pins how a character cue's text is turned into a name, rule by rule, with table-driven tests.
 * Each function ending in _data fills rows that Qt Test feeds one at a time to the function of the
 * same name without the suffix. The rows go from raw text through canonical and resolver names to
 * a side-by-side comparison of four rules, and end with the reduction of a name to its base by
 * dropping leading prefix words. Expected values are exact strings, so leftover blanks and
 * uncomposed accents count as differences.
 */
#include "model/CharacterResolver.h"
#include "model/CueNameRules.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

// The two layers of cue naming: canonicalCueName (extensions, carets, upper case) and the
// resolver's cue normalisation in front of it (carets anywhere, emphasis marks at the ends).
class CueNameTest : public QObject {
    Q_OBJECT

  private slots:
    // The text every rule names a cue from: its force marker is markup, not a letter of the name.
    void cueNameText_data() {
        // The marker column tells the rule whether a leading "@" is markup; the text alone does
        // not decide it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a forced cue")
            << QStringLiteral("@McCLANE\n") << true << QStringLiteral("McCLANE");
        QTest::newRow("the marker alone names nobody") << QStringLiteral("@") << true << QString();
        // Only the outer blank goes here. The caret stays in the text, as do extensions and letter
        // case, for the later rules to handle.
        QTest::newRow("a forced right-hand cue")
            << QStringLiteral("@Mara ^ ") << true << QStringLiteral("Mara ^");
        QTest::newRow("an \"@\" that is no marker stays")
            << QStringLiteral(" @HANDLE") << false << QStringLiteral("@HANDLE");
        // The tab and the line separator U+2028 are both trimmed as white space, while the
        // extension is kept.
        QTest::newRow("an element's content")
            << QStringLiteral("\tBOB (V.O.)\u2028") << false << QStringLiteral("BOB (V.O.)");
    }
    void cueNameText() {
        QFETCH(QString, text);
        QFETCH(bool, marker);
        QFETCH(QString, expected);
        QCOMPARE(vivevod::cueNameText(text, marker), expected);
    }

    void canonicalCueName_data() {
        QTest::addColumn<QString>("cue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("BOB") << QStringLiteral("BOB");
        QTest::newRow("upper-cased") << QStringLiteral("bob") << QStringLiteral("BOB");
        QTest::newRow("trimmed with line breaks")
            << QStringLiteral("\n \u2028BOB\t\r\n") << QStringLiteral("BOB");
        QTest::newRow("one extension") << QStringLiteral("Bob (V.O.)") << QStringLiteral("BOB");
        // Extensions come off from the end: "(CONT'D)" first, which leaves "BOB (O.S.)", then
        // "(O.S.)" on the next pass. Stopping after one pass would leave a different name for the
        // same character.
        QTest::newRow("two extensions, one per pass")
            << QStringLiteral("BOB (O.S.) (CONT'D)") << QStringLiteral("BOB");
        QTest::newRow("extension across a line break")
            << QStringLiteral("BOB\n(V.O.)") << QStringLiteral("BOB");
        QTest::newRow("inner extension stays")
            << QStringLiteral("BOB (V.O.) JR") << QStringLiteral("BOB (V.O.) JR");
        QTest::newRow("bare CONT'D stays")
            << QStringLiteral("BOB CONT'D") << QStringLiteral("BOB CONT'D");
        QTest::newRow("unclosed extension stays")
            << QStringLiteral("BOB (V.O.") << QStringLiteral("BOB (V.O.");
        QTest::newRow("caret") << QStringLiteral("BOB ^") << QStringLiteral("BOB");
        QTest::newRow("carets with blanks") << QStringLiteral("BOB^ ^") << QStringLiteral("BOB");
        QTest::newRow("extension then caret")
            << QStringLiteral("BOB (V.O.) ^") << QStringLiteral("BOB");
        // The caret is not at the end until "(V.O.)" has gone. The first pass leaves "BOB ^" and
        // the second gives "BOB", so both removals have to sit in the same repeated pass.
        QTest::newRow("caret then extension, second pass")
            << QStringLiteral("BOB ^ (V.O.)") << QStringLiteral("BOB");
        QTest::newRow("inner caret stays") << QStringLiteral("A^B") << QStringLiteral("A^B");
        QTest::newRow("only an extension") << QStringLiteral("(V.O.)") << QString();
        QTest::newRow("only a caret") << QStringLiteral("^") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("emphasis marks are not trimmed")
            << QStringLiteral("_bob_ (v.o.)") << QStringLiteral("_BOB_");
        // Upper-casing may lengthen the name: six characters become seven because the sharp s maps
        // to "SS". Code that maps character by character in place would fail this row.
        QTest::newRow("full case mapping")
            << QStringLiteral("stra\u00DFe") << QStringLiteral("STRASSE");
        // Turkish rules would turn "i" into a dotted capital I, so the result must not depend on
        // the user's locale.
        QTest::newRow("root locale, not Turkish")
            << QStringLiteral("istanbul") << QStringLiteral("ISTANBUL");
        // U+0600 joins with the character after it, so the last user-perceived character is the
        // pair and not a bare caret. Comparing just the last code unit would wrongly strip it.
        QTest::newRow("caret after a prepended mark is not trailing")
            << QStringLiteral("x\u0600^") << QStringLiteral("X\u0600^");
    }

    void canonicalCueName() {
        QFETCH(QString, cue);
        QFETCH(QString, expected);
        QCOMPARE(vivevod::canonicalCueName(cue), expected);
    }

    void cueNameFrom_data() {
        QTest::addColumn<QString>("cue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("BOB") << QStringLiteral("BOB");
        QTest::newRow("mixed case with extension")
            << QStringLiteral("Bob (V.O.)") << QStringLiteral("BOB");
        QTest::newRow("CONT'D") << QStringLiteral("BOB (CONT'D)") << QStringLiteral("BOB");
        // The caret has to be out of the way before the marks are trimmed, otherwise the second
        // "*" would not be at the end.
        QTest::newRow("emphasis and caret") << QStringLiteral("*BOB* ^") << QStringLiteral("BOB");
        // When marks are trimmed the text ends in ")", so just the leading "_" goes. Removing the
        // extension then exposes the second "_", and no further trimming follows.
        QTest::newRow("emphasis trimmed before extensions")
            << QStringLiteral("_BOB_ (V.O.)") << QStringLiteral("BOB_");
        QTest::newRow("inner emphasis stays")
            << QStringLiteral("**BOB_JR**") << QStringLiteral("BOB_JR");
        QTest::newRow("inner caret becomes a space")
            << QStringLiteral("A^B") << QStringLiteral("A B");
        QTest::newRow("inner extension stays")
            << QStringLiteral("BOB (V.O.) JR") << QStringLiteral("BOB (V.O.) JR");
        QTest::newRow("bare CONT'D stays")
            << QStringLiteral("BOB CONT'D") << QStringLiteral("BOB CONT'D");
        QTest::newRow("only an extension") << QStringLiteral("(V.O.)") << QString();
        QTest::newRow("only a caret") << QStringLiteral("^") << QString();
        QTest::newRow("only emphasis") << QStringLiteral("**") << QString();
        // "e" followed by the combining accent U+0301 becomes the single character U+00C9, so both
        // spellings of the name compare equal.
        QTest::newRow("decomposed comes back composed")
            << QStringLiteral("Jose\u0301") << QStringLiteral("JOS\u00C9");
    }

    void cueNameFrom() {
        QFETCH(QString, cue);
        QFETCH(QString, expected);
        QCOMPARE(CharacterResolver::cueName(cue), expected);
    }

    // Where the four cue-name rules part ways, and why: one row per difference.
    void rulesDiffer_data() {
        QTest::addColumn<QString>("cue");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<QString>("resolver");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("highlight");
        QTest::newRow("all agree on a plain cue with an extension")
            << QStringLiteral("Bob (V.O.)") << QStringLiteral("BOB") << QStringLiteral("BOB")
            << QStringLiteral("BOB") << QStringLiteral("BOB");
        QTest::newRow("caret before an extension: only the passes of canonical take both")
            << QStringLiteral("BOB ^ (V.O.)") << QStringLiteral("BOB") << QStringLiteral("BOB")
            << QStringLiteral("BOB ^") << QStringLiteral("BOB ^");
        // The text ends in ")", so the single loops cut from the last "(" and get "BOB (A". That
        // no longer ends in ")", and they stop. The other two rules leave the whole cue as it is.
        QTest::newRow("nested parentheses: the single loops cut at the last \"(\"")
            << QStringLiteral("BOB (A (B))") << QStringLiteral("BOB (A (B))")
            << QStringLiteral("BOB (A (B))") << QStringLiteral("BOB (A")
            << QStringLiteral("BOB (A");
        QTest::newRow("emphasis marks: only the resolver cleans them")
            << QStringLiteral("*BOB* ^") << QStringLiteral("*BOB*") << QStringLiteral("BOB")
            << QStringLiteral("*BOB*") << QStringLiteral("*BOB*");
        QTest::newRow("inner caret: the resolver reads it as a space")
            << QStringLiteral("A^B") << QStringLiteral("A^B") << QStringLiteral("A B")
            << QStringLiteral("A^B") << QStringLiteral("A^B");
        // The editor's result still ends in U+00A0, which looks like a plain space in a failure
        // message.
        QTest::newRow("no-break space before an extension: the editor trims spaces and tabs only")
            << QStringLiteral("BOB\u00A0(V.O.)") << QStringLiteral("BOB") << QStringLiteral("BOB")
            << QStringLiteral("BOB\u00A0") << QStringLiteral("BOB");
        QTest::newRow("line break before an extension: only canonical's pattern spans it")
            << QStringLiteral("BOB\n(V.O.)") << QStringLiteral("BOB") << QStringLiteral("BOB")
            << QStringLiteral("BOB\n") << QStringLiteral("BOB\n");
        QTest::newRow("decomposed accent: only the resolver composes")
            << QStringLiteral("Jose\u0301") << QStringLiteral("JOSE\u0301")
            << QStringLiteral("JOS\u00C9") << QStringLiteral("JOSE\u0301")
            << QStringLiteral("JOSE\u0301");
    }

    void rulesDiffer() {
        QFETCH(QString, cue);
        QFETCH(QString, canonical);
        QFETCH(QString, resolver);
        QFETCH(QString, editor);
        QFETCH(QString, highlight);
        // All four rules get the same untouched cue, so a row shows real differences between them
        // and not the effect of one rule on another's output.
        QCOMPARE(vivevod::canonicalCueName(cue), canonical);
        QCOMPARE(resolverCueName(cue), resolver);
        QCOMPARE(editorCueName(cue), editor);
        QCOMPARE(highlightCueName(cue), highlight);
    }

    void baseName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one prefix") << QStringLiteral("YOUNG JOHN") << QStringLiteral("JOHN");
        QTest::newRow("prefix of a full name")
            << QStringLiteral("DR. JOHN SMITH") << QStringLiteral("JOHN SMITH");
        // Prefixes are dropped repeatedly from the front: "MRS." goes, then "DR.", and "GRAY" is
        // left.
        QTest::newRow("two prefixes") << QStringLiteral("MRS. DR. GRAY") << QStringLiteral("GRAY");
        // The empty piece between the two spaces must not count as a word, or the result would
        // begin with a blank.
        QTest::newRow("double space after prefix")
            << QStringLiteral("OLD  MAN") << QStringLiteral("MAN");
        QTest::newRow("double space is collapsed")
            << QStringLiteral("JOHN  SMITH") << QStringLiteral("JOHN SMITH");
        QTest::newRow("last word stays") << QStringLiteral("YOUNG") << QStringLiteral("YOUNG");
        // "NURSE" would be dropped too if a word followed it. Keeping the last word means a name
        // made up of prefixes never becomes empty.
        QTest::newRow("prefixes only") << QStringLiteral("DR. NURSE") << QStringLiteral("NURSE");
        QTest::newRow("case-sensitive")
            << QStringLiteral("Dr. Smith") << QStringLiteral("Dr. Smith");
        // The tab keeps "DR." and "SMITH" together as one word, which matches no prefix.
        QTest::newRow("only U+0020 splits")
            << QStringLiteral("DR.\tSMITH") << QStringLiteral("DR.\tSMITH");
        QTest::newRow("empty") << QString() << QString();
    }

    void baseName() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(CharacterResolver::baseName(name), expected);
    }

    void variantPrefixes() {
        const std::set<QString>& prefixes = CharacterResolver::variantPrefixes();
        // The exact count makes a change to the list show up here, so adding or removing a prefix
        // means updating this number.
        QCOMPARE(prefixes.size(), std::size_t(15));
        // Equal addresses show that both calls return one shared set and not a fresh copy.
        QCOMPARE(&prefixes, &CharacterResolver::variantPrefixes());
        for (const QString& prefix : prefixes) {
            // Prefix matching is case-sensitive and cue names are upper-cased, so an entry with a
            // small letter could never match such a name.
            QCOMPARE(prefix, prefix.toUpper());
        }
        QVERIFY(prefixes.contains(QStringLiteral("DETECTIVE")));
        QVERIFY(!prefixes.contains(QStringLiteral("Dr.")));
    }
};

VIVEVOD_REGISTER_TEST(CueNameTest);
#include "CueNameTest.moc"
