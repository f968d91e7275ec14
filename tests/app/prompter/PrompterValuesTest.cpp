/*
 * Checks the prompter's plain values, with no window and no running rehearsal: settings and their
 * JSON form, storage per project, column and text sizes, screen contents, island chunks and the
 * choice of visible blocks. Small builders make segments and session lines by hand, and the
 * expected results are written out as numbers and strings. Positions in these lists, element
 * indexes and scene indexes are three different things, and the screen checks depend on keeping
 * them apart. Font-based checks measure with the prompter font, so they compare with measured
 * widths and heights where exact pixels are not fixed.
 */
#include "casting/VoiceDefaults.h"
#include "platform/UserDefaults.h"
#include "prompter/PrompterChunker.h"
#include "prompter/PrompterScreen.h"
#include "prompter/PrompterScreenFit.h"
#include "prompter/PrompterSettings.h"
#include "renderkit/ScreenplayFonts.h"
#include "support/TestRegistry.h"

#include <QFontInfo>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace vivevod;
using Settings = PrompterSettings;
using Chunk = PrompterChunker::Chunk;
using Segment = LineSegmenter::Segment;
using SegmentKind = LineSegmenter::Kind;
using DirectorState = RehearsalDirector::State;
using ScreenStatus = PrompterScreen::Status;

namespace {

// Passed in wherever a size or position is expected, to pin down that such input yields a fallback
// and not a broken layout.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The spoken text differs on purpose from the displayed one, so a screen that took the wrong one
// would show "spoken" and fail the check.
Segment heading(qsizetype scene, qsizetype element, const char* text) {
    return Segment(scene, element, SegmentKind::heading, QStringLiteral("NARRATOR"), std::nullopt,
                   QStringLiteral("spoken"), std::nullopt, QString::fromUtf8(text));
}

Segment spoken(qsizetype scene, qsizetype element, const char* who, const char* text,
               std::optional<QString> tag = std::nullopt) {
    return Segment(scene, element, SegmentKind::line, QString::fromUtf8(who),
                   QString::fromUtf8(who), QString::fromUtf8(text), std::move(tag));
}

// Gives the writer's role to the characters in mine and the app's role to the rest. Headings
// belong to NARRATOR and so stay with the app unless that name is in the set.
std::vector<TableReadSession::Line> sessionLines(const std::vector<Segment>& segments,
                                                 const std::set<QString>& mine) {
    std::vector<TableReadSession::Line> lines;
    for (const auto& segment : segments) {
        TableReadSession::Line line{segment, {}, TableReadSession::Role::app, std::nullopt};
        line.role = mine.contains(segment.character()) ? TableReadSession::Role::writer
                                                       : TableReadSession::Role::app;
        lines.push_back(line);
    }
    return lines;
}

// words(3) gives "w1 w2 w3", and 0 gives an empty string.
QString words(int count) {
    QStringList list;
    for (int i = 1; i <= count; ++i) {
        list << QStringLiteral("w%1").arg(i);
    }
    return list.join(QLatin1Char(' '));
}

}  // namespace

class PrompterValuesTest : public QObject {
    Q_OBJECT

  private slots:
    // Presets, the layout change, the offered choices and the speed controls.
    void presetsAndChoices() {
        const Settings presenter(Settings::Preset::presenter);
        QCOMPARE(presenter.layout, Settings::Layout::fullScreen);
        QCOMPARE(presenter.otherParts, Settings::OtherParts::nobody);
        QCOMPARE(presenter.advance, Settings::Advance::steadyScroll);

        // with() returns a changed copy and leaves presenter as it was. The island does not keep
        // steady scrolling and switches to following the voice, which also ends the match with the
        // preset; the overlay keeps the scrolling.
        const Settings island = presenter.with(Settings::Layout::dynamicIsland);
        QCOMPARE(island.advance, Settings::Advance::followVoice);
        QCOMPARE(island.otherParts, Settings::OtherParts::nobody);
        QVERIFY(!island.preset);
        QCOMPARE(presenter.with(Settings::Layout::overlay).advance,
                 Settings::Advance::steadyScroll);

        // Normalizing can change what a preset stands for: zoomRead comes out with the app reading
        // the other parts and without a preset name.
        const Settings zoom = Settings(Settings::Preset::zoomRead).normalized();
        QCOMPARE(zoom.layout, Settings::Layout::overlay);
        QCOMPARE(zoom.otherParts, Settings::OtherParts::vivevodReads);
        QVERIFY(!zoom.preset);

        // With nobody reading and the text following the voice, there is neither a reader nor a
        // scroll whose speed could be set.
        Settings quiet(Settings::Preset::selfTape);
        quiet.otherParts = Settings::OtherParts::nobody;
        QVERIFY(quiet.speedControls().empty());
        Settings both(Settings::Preset::selfTape);
        both.advance = Settings::Advance::steadyScroll;
        // Both speeds apply here, and comparing vectors also fixes their order, with the scroll
        // speed first.
        QCOMPARE(both.speedControls(),
                 (std::vector<Settings::SpeedControl>{Settings::SpeedControl::scrollSpeed,
                                                      Settings::SpeedControl::readerSpeed}));
        // Assigning a field does not touch the preset name. refreshPreset() derives it again from
        // the values, so the name comes back once they match selfTape and goes away when they do
        // not.
        both.advance = Settings::Advance::followVoice;
        both.refreshPreset();
        QCOMPARE(both.preset, std::optional(Settings::Preset::selfTape));
        both.advance = Settings::Advance::manual;
        both.refreshPreset();
        QVERIFY(!both.preset);

        // The font size takes part in the comparison, although it is the only field that differs.
        Settings sized;
        sized.fontSize = 40;
        QVERIFY(sized != Settings());
    }

    // The JSON form: what is written, the defaults of missing keys, and what fails.
    void jsonForm() {
        const QByteArray presenter = *Settings(Settings::Preset::presenter).encoded();
        QVERIFY(presenter.contains("\"preset\":\"presenter\""));
        // An unset font size is left out of the JSON altogether.
        QVERIFY(!presenter.contains("fontSize"));
        QCOMPARE(*Settings::decoded(presenter), Settings(Settings::Preset::presenter));

        // 88.5 and 3.25 are exact in binary, so the round trip can be compared for equality
        // without a tolerance.
        Settings custom(Settings::Preset::selfTape);
        custom.fontSize = 88.5;
        custom.mirror = true;
        custom.cameraSide = Settings::CameraSide::right;
        custom.wordsPerSecond = 3.25;
        QCOMPARE(*Settings::decoded(*custom.encoded()), custom);

        // An empty object decodes to the defaults. The preset is still unset at this point;
        // normalized() finds that these defaults match selfTape.
        const auto empty = Settings::decoded("{}");
        QVERIFY(empty);
        QVERIFY(!empty->preset);
        QCOMPARE(empty->layout, Settings::Layout::fullScreen);
        QCOMPARE(empty->otherParts, Settings::OtherParts::vivevodReads);
        QCOMPARE(empty->wordsPerSecond, 2.5);
        QVERIFY(empty->showOtherPartsLines);
        QCOMPARE(empty->normalized().preset, std::optional(Settings::Preset::selfTape));

        // A null value and an unknown key do not make decoding fail.
        QVERIFY(Settings::decoded(R"({"mirror":null,"extra":5,"layout":"overlay"})"));
        QVERIFY(Settings::decoded(R"({"otherParts":"peopleOnCall"})"));
        // An unknown name, a wrong type, a top-level array or text that is not JSON fails as a
        // whole, and no default is put in place of the bad value.
        for (const char* bad :
             {R"({"layout":"sideways"})", R"({"mirror":"yes"})", R"({"fontSize":"big"})",
              R"({"preset":"custom"})", "[1]", "not json"}) {
            QVERIFY2(!Settings::decoded(bad), bad);
        }
        // JSON has no number for infinity, so there is nothing to write and encoding reports a
        // failure.
        Settings infinite;
        infinite.wordsPerSecond = inf;
        QVERIFY(!infinite.encoded());
    }

    // Saved per project; what cannot be read counts as nothing; an unencodable value leaves the
    // stored one alone.
    void persistence() {
        QTemporaryDir dir;
        UserDefaults store(dir.filePath(QStringLiteral("d.json")));
        const VoiceDefaults defaults(store);
        QVERIFY(!Settings::load(defaults, QStringLiteral("a")));
        Settings mine(Settings::Preset::presenter);
        mine.fontSize = 90;
        mine.save(defaults, QStringLiteral("a"));
        QCOMPARE(*Settings::load(defaults, QStringLiteral("a")), mine);
        // The project is part of the key: what was saved for "a" does not show up under "b".
        QVERIFY(!Settings::load(defaults, QStringLiteral("b")));
        // NaN cannot be encoded either, so save() writes nothing and the load below still finds
        // the size of 90.
        Settings broken = mine;
        broken.fontSize = notANumber;
        broken.save(defaults, QStringLiteral("a"));
        QCOMPARE(*Settings::load(defaults, QStringLiteral("a")), mine);
        // Written past the encoder to get malformed settings into the store. Loading then gives
        // nothing, rather than settings with a default layout.
        defaults.savePrompterSettings(R"({"layout":5})", QStringLiteral("a"));
        QVERIFY(!Settings::load(defaults, QStringLiteral("a")));
    }

    // The text column and the text sizes.
    void columnAndSizes() {
        // The column takes 70 % of the width and starts 14 % down: 700 wide and 70 from the top
        // for 1000 by 500, which leaves a height of 430. On the right it ends 60 before the edge,
        // so x is 1000 - 700 - 60 = 240; on the left it starts at 60, and centred at (1000 - 700)
        // / 2 = 150.
        QCOMPARE(Settings::columnRect(Settings::CameraSide::right, 1000, 500),
                 QRectF(240, 70, 700, 430));
        QCOMPARE(Settings::columnRect(Settings::CameraSide::left, 1000, 800).x(), 60.0);
        QCOMPARE(Settings::columnRect(Settings::CameraSide::center, 1000, 800),
                 QRectF(150, 112, 700, 688));
        // A width of 1 or NaN leaves no room for text, and the result is a null rectangle that
        // callers can test for.
        QVERIFY(Settings::columnRect(Settings::CameraSide::center, 1, 500).isNull());
        QVERIFY(Settings::columnRect(Settings::CameraSide::center, notANumber, 500).isNull());
        QVERIFY(!prompterRectIsUsable(QRectF(0, 0, 1, 100)));
        QVERIFY(!prompterRectIsUsable(QRectF(0, inf, 100, 100)));

        // Between the limits the size is about 7.3 % of the height: 1080 gives 79 and 982 gives
        // 72. Low screens stop at 36, so 400 and 300 agree, and the height of 4000 is held at 160.
        const std::pair<double, double> automatic[] = {
            {1080, 79}, {400, 36}, {982, 72}, {300, 36}, {4000, 160}};
        for (const auto& [height, size] : automatic) {
            QCOMPARE(Settings::automaticSize(Settings::Layout::fullScreen, height), size);
        }
        QCOMPARE(Settings::automaticSize(Settings::Layout::dynamicIsland, 1080), 34.0);
        // Each layout has limits of its own: the overlay cuts 100 down to 60. NaN cannot be
        // ordered against limits and comes out as 20.
        QCOMPARE(Settings::clampedSize(Settings::Layout::overlay, 100), 60.0);
        QCOMPARE(Settings::clampedSize(Settings::Layout::overlay, notANumber), 20.0);
        // A chosen size is limited by the layout as well, so the stored 100 starts at 60 and the
        // window height does not decide it.
        Settings chosen;
        chosen.layout = Settings::Layout::overlay;
        chosen.fontSize = 100;
        QCOMPARE(chosen.startSize(982), 60.0);
        // QFontInfo describes the font that is really used, not the one asked for, so a silent
        // fallback to another family would fail here. The size is in pixels, not points.
        QVERIFY(ScreenplayFonts::isCourierPrime(QFontInfo(Settings::font(40)).family()));
        QCOMPARE(QFontInfo(Settings::font(40)).pixelSize(), 40);
    }

    // The screen around the rehearsal's line, by director state.
    void screenComposition() {
        // The director's states below carry positions in this list, from 0 to 6. The second
        // argument of each entry is the element index, which runs up to 11; the entry at position
        // 2, for example, is element 4.
        const std::vector<Segment> display = {
            heading(0, 0, "INT. KITCHEN - DAY"),
            spoken(0, 2, "BEN", "You took the last of the milk again didn't you"),
            spoken(0, 4, "ANNA", "I did.", QStringLiteral("whispering")),
            spoken(0, 6, "ANNA", "And the bread."),
            spoken(0, 8, "BEN", "Of course you did."),
            heading(1, 9, "EXT. GARDEN - NIGHT"),
            spoken(1, 11, "ANNA", "Look at the stars."),
        };
        const std::set<QString> anna = {QStringLiteral("ANNA")};
        const auto lines = sessionLines(display, anna);

        // While the partner speaks the line before the reader's.
        PrompterScreen screen =
            PrompterScreen::make(display, lines, DirectorState::partner(1), anna, true, true, 12);
        // The listening flag is true here as well, but a partner's line still counts as speaking.
        QCOMPARE(screen.status, ScreenStatus::speaking);
        QCOMPARE(*screen.current, QStringLiteral("I did."));
        QCOMPARE(*screen.currentTag, QStringLiteral("whispering"));
        // The key joins the element index, 4 and not the position 2, with the segment's identity.
        QCOMPARE(*screen.currentKey, QStringLiteral("4:") + display[2].identity());
        QCOMPARE(*screen.cue, QStringLiteral("You took the last of the milk again didn't you"));
        QCOMPARE(*screen.cueSpeaker, QStringLiteral("BEN"));
        QCOMPARE(*screen.next, QStringLiteral("And the bread."));
        // The next line, at position 3, directly follows the reader's own line at position 2, so
        // nobody else gives a cue for it.
        QVERIFY(!screen.nextCue);       // the reader's own line comes before it
        QVERIFY(!screen.sceneHeading);  // the cue is in the same scene

        // The island keeps the last 6 words of a cue.
        screen =
            PrompterScreen::make(display, lines, DirectorState::partner(1), anna, true, true, 6);
        // The cue has ten words, so with a limit of 6 the first four give way to an ellipsis. The
        // limit of 12 above leaves it whole.
        QCOMPARE(*screen.cue, QStringLiteral("\u2026of the milk again didn't you"));

        // Without the other parts' lines the cues go, the rest stays.
        const PrompterScreen bare =
            PrompterScreen::make(display, lines, DirectorState::partner(1), anna, true, false, 12);
        // The speaker names go together with the lines, so no name is left standing without its
        // text.
        QVERIFY(!bare.cue && !bare.cueSpeaker && !bare.nextCue && !bare.nextCueSpeaker);
        QCOMPARE(bare.current, screen.current);
        QCOMPARE(bare.next, screen.next);

        // The second of two lines in a row has no cue and shows its scene's heading.
        screen =
            PrompterScreen::make(display, lines, DirectorState::mine(3), anna, false, true, 12);
        // It is the reader's turn, but the listening flag is false, so the status stays idle. The
        // same state with the flag set gives listening further down.
        QCOMPARE(screen.status, ScreenStatus::idle);
        QCOMPARE(*screen.current, QStringLiteral("And the bread."));
        QVERIFY(!screen.cue);
        QCOMPARE(*screen.sceneHeading, QStringLiteral("INT. KITCHEN - DAY"));
        // The search for the next line passes BEN at position 4 and the heading at position 5 and
        // stops at position 6. Its cue is BEN's line, as a heading does not count as a cue.
        QCOMPARE(*screen.next, QStringLiteral("Look at the stars."));
        QCOMPARE(*screen.nextCue, QStringLiteral("Of course you did."));
        QCOMPARE(PrompterScreen::make(display, lines, DirectorState::mine(3), anna, true, true, 12)
                     .status,
                 ScreenStatus::listening);

        // The first line of a scene after another scene's cue shows its heading.
        screen =
            PrompterScreen::make(display, lines, DirectorState::cueGap(4), anna, true, true, 12);
        // Position 4 is BEN's line in scene 0 and the reader's next line is in scene 1. Since the
        // scenes differ, the heading is shown although there is a cue.
        QCOMPARE(*screen.current, QStringLiteral("Look at the stars."));
        QCOMPARE(*screen.sceneHeading, QStringLiteral("EXT. GARDEN - NIGHT"));
        QCOMPARE(screen.status, ScreenStatus::idle);

        // Preparing shows the reader's first line; no reader at all gives an empty screen.
        screen =
            PrompterScreen::make(display, lines, DirectorState::of(DirectorState::Kind::preparing),
                                 anna, true, true, 12);
        // This state carries no position, so the screen starts from the reader's first line in the
        // list.
        QCOMPARE(*screen.current, QStringLiteral("I did."));
        QCOMPARE(screen.status, ScreenStatus::idle);
        // With every line on the app's side, no state may yield a current line, not even mine(2),
        // which points at a line that is not the reader's here.
        const auto nobodyLines = sessionLines(display, {});
        for (const auto& state :
             {DirectorState::mine(2), DirectorState::partner(1), DirectorState::cueGap(1),
              DirectorState::of(DirectorState::Kind::preparing),
              DirectorState::of(DirectorState::Kind::paused)}) {
            QVERIFY(!PrompterScreen::make(display, nobodyLines, state, {}, true, true, 12).current);
        }
        // Three words are within the limit, so the text comes back as it was, double space
        // included, and is not joined anew from its words.
        QCOMPARE(PrompterScreen::tail(QStringLiteral("a b  c"), 6), QStringLiteral("a b  c"));
    }

    // The island's chunks: trimming, greedy packing in the prompter font, offsets in
    // user-perceived characters, and the spoken part of a chunk.
    void chunks() {
        QVERIFY(PrompterChunker::chunks(QStringLiteral("  \n "), 100, 20).empty());
        const QString spaced = QStringLiteral("  one  two\nthree four five six seven eight  ");
        // Offsets count from the trimmed text, so the first word starts at 0 in spite of the two
        // leading spaces. Inner spaces and the line break survive while the text is in one piece.
        const QString trimmed = spaced.trimmed();
        QCOMPARE(PrompterChunker::chunks(spaced, 100000, 20),
                 (std::vector<Chunk>{{trimmed, 0, trimmed.size()}}));
        // Widths that cannot be laid out give the whole text as a single chunk, so the text does
        // not vanish.
        for (double width : {1.0, 0.0, inf, double(notANumber)}) {
            QCOMPARE(PrompterChunker::chunks(spaced, width, 20).size(), std::size_t(1));
        }
        QCOMPARE(PrompterChunker::chunks(spaced, 10, -1).size(), std::size_t(1));

        // Too narrow for two words: one chunk per word, with its offsets.
        const auto single = PrompterChunker::chunks(QStringLiteral("one two three"), 10, 20);
        // Ends are exclusive: "one" covers 0 to 3, the space is at 3 and "two" starts at 4. A word
        // wider than the column still gets its own chunk.
        QCOMPARE(single, (std::vector<Chunk>{{QStringLiteral("one"), 0, 3},
                                             {QStringLiteral("two"), 4, 7},
                                             {QStringLiteral("three"), 8, 13}}));

        // A and B with two spaces: one space fits, two do not.
        const double oneSpace = PrompterChunker::measure(QStringLiteral("A B"), 20);
        // Makes sure that the measure counts the extra space; otherwise the check below could not
        // tell packing with one space from packing with two.
        QVERIFY(PrompterChunker::measure(QStringLiteral("A  B"), 20) > oneSpace);
        // Packing joins the words with one space, but the offsets refer to the source text with
        // its two spaces, so a chunk of three characters ends at 4.
        QCOMPARE(PrompterChunker::chunks(QStringLiteral("A  B"), oneSpace, 20),
                 (std::vector<Chunk>{{QStringLiteral("A B"), 0, 4}}));
        // Now the words are apart, and B starts at 3: A takes 0, and the spaces take 1 and 2.
        QCOMPARE(PrompterChunker::chunks(QStringLiteral("A  B"),
                                         PrompterChunker::measure(QStringLiteral("A"), 20), 20),
                 (std::vector<Chunk>{{QStringLiteral("A"), 0, 1}, {QStringLiteral("B"), 3, 4}}));

        // An emoji with a skin tone and an accented letter count as one character each.
        const QString emoji = QStringLiteral("\U0001F44D\U0001F3FD e\u0301t\u00e9 go");
        const auto counted = PrompterChunker::words(emoji);
        QCOMPARE(counted.size(), std::size_t(3));
        QCOMPARE(counted[0].end, std::int64_t(1));
        QCOMPARE(counted[1].start, std::int64_t(2));
        QCOMPARE(counted[1].end, std::int64_t(5));
        QCOMPARE(counted[2].start, std::int64_t(6));

        const QString chunk = QStringLiteral("one two three");
        // The chunk covers offsets 10 to 23 of its line, and the argument is the matched offset in
        // that line.
        const auto split = [&](std::optional<std::int64_t> at) {
            return PrompterChunker::split(chunk, 10, 23, at);
        };
        // 17 is 7 characters into the chunk, just after "two". 16 falls inside that word, so only
        // "one" counts as spoken, and 12 falls inside the first word, so nothing does. The space
        // stays with the unspoken part, so both halves together always give the chunk again.
        QCOMPARE(split(17), std::pair(QStringLiteral("one two"), QStringLiteral(" three")));
        QCOMPARE(split(16), std::pair(QStringLiteral("one"), QStringLiteral(" two three")));
        QCOMPARE(split(12), std::pair(QString(), chunk));
        QCOMPARE(split(10), std::pair(QString(), chunk));
        QCOMPARE(split(23), std::pair(chunk, QString()));
        QCOMPARE(split(std::nullopt), std::pair(QString(), chunk));
    }

    // Which optional blocks fit in the column.
    void screenFit() {
        using Visibility = PrompterScreenFit::Visibility;
        PrompterScreen screen;
        screen.current = QStringLiteral("A short line.");
        // A default Visibility shows everything, which is also the answer for a column too narrow
        // to measure.
        QCOMPARE(PrompterScreenFit::visibleBlocks(screen, 72, QRectF(0, 0, 700, 688)),
                 Visibility());
        QCOMPARE(PrompterScreenFit::visibleBlocks(screen, 72, QRectF(0, 0, 1, 688)), Visibility());
        // A height of 1 is no usable column, and fits() then reports true without judging the
        // text.
        QVERIFY(PrompterScreenFit::fits(screen, Visibility(), 72, QRectF(0, 0, 700, 1)));

        // A current line filling more than 80 % drops everything, in order.
        screen.sceneHeading = QStringLiteral("INT. HALL - DAY");
        screen.cue = QStringLiteral("Say it.");
        screen.nextCue = QStringLiteral("Well?");
        screen.next = QStringLiteral("Fine.");
        screen.current = words(60);
        QCOMPARE(PrompterScreenFit::visibleBlocks(screen, 72, QRectF(0, 0, 700, 688)),
                 (Visibility{false, false, false, false}));

        // A line that fits only without the next cue and the next line keeps heading and cue.
        const QRectF column(0, 0, 700, 688);
        const double label = 0;  // no speakers here
        Q_UNUSED(label);
        screen.current = words(4);
        // The heights are in screen order: heading, cue and current line at 0 to 2, then the two
        // blocks that come after the current line.
        const auto all = PrompterScreenFit::blockHeights(screen, Visibility(), 72, 700);
        QVERIFY(all[0] && all[1] && all[2] && all[3] && all[4]);
        // Blocks are 0.45 of the text size apart, 32.4 at size 72. Three blocks have two gaps
        // between them and five have four.
        const double gap = 0.45 * 72;
        const double upper = *all[0] + *all[1] + *all[2] + 2 * gap;
        const double everything = upper + *all[3] + *all[4] + 2 * gap;
        // Dividing by 0.8 keeps the end of the current line within 80 % of the column: upper
        // blocks of 400 need a height of 500. The other bound leaves room for the fourth block but
        // not for all five. The rounding and the extra pixel keep the check off the exact limit.
        const QRectF tight(0, 0, 700, std::ceil(std::max(upper / 0.8, upper + *all[3] + gap) + 1));
        // Guards the set-up: if all five blocks fitted, the result below would say nothing about
        // dropping any.
        QVERIFY(tight.height() < everything);
        QCOMPARE(PrompterScreenFit::visibleBlocks(screen, 72, tight),
                 (Visibility{true, true, false, false}));

        // Blank speakers and tags add nothing; the label and heading fonts have floors.
        PrompterScreen plain;
        plain.current = QStringLiteral("Hello.");
        PrompterScreen blanks = plain;
        // A speaker or tag made of spaces only must not reserve a line, so the height of the
        // current block, at index 2, stays the same as without them.
        blanks.currentSpeaker = QStringLiteral("   ");
        blanks.currentTag = QStringLiteral(" ");
        QCOMPARE(PrompterScreenFit::blockHeights(blanks, Visibility(), 72, 700)[2],
                 PrompterScreenFit::blockHeights(plain, Visibility(), 72, 700)[2]);
        // At a text size of 10 the label stops at 11 pixels and the heading at 14, so both end up
        // larger than the text itself.
        QCOMPARE(PrompterTextLayout::labelFont(10).pixelSize(), 11);
        QCOMPARE(PrompterTextLayout::headingFont(10).pixelSize(), 14);
        QCOMPARE(PrompterTextLayout::labelFont(72).pixelSize(), 16);

        // No current line: the depth test compares nothing.
        PrompterScreen noCurrent;
        noCurrent.cue = QStringLiteral("Only a cue.");
        QVERIFY(PrompterScreenFit::fits(noCurrent, Visibility(), 72, QRectF(0, 0, 700, 200)));
        Q_UNUSED(column);
    }
};

// The class has Q_OBJECT and lives in a .cpp, so moc's code for it has to be included after the
// class definition, as below.
VIVEVOD_REGISTER_TEST(PrompterValuesTest);
#include "PrompterValuesTest.moc"
