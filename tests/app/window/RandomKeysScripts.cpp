#include "RandomKeys.h"

#include "editor/engine/TextAttributeKey.h"
#include "fountain/FountainForceMarker.h"
#include "model/ElementType.h"

#include <functional>

namespace vivevod::randomkeys {

// ---- scripts

std::vector<ScriptElement> scriptFrom(const QString& written) {
    std::vector<ScriptElement> elements;
    if (written.isEmpty()) {
        return elements;
    }
    for (const QString& part : written.split(QLatin1Char('|'))) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        QString kind = colon < 0 ? part : part.left(colon);
        ScriptElement e;
        e.content = colon < 0 ? QString() : part.mid(colon + 1);
        if (kind == QLatin1String("blank")) {
            e.type = ElementType::action;
            elements.push_back(e);
            continue;
        }
        if (kind.contains(QLatin1Char('!'))) {
            e.forced = true;
        }
        if (kind.contains(QLatin1String("><"))) {
            e.isCentered = true;
        }
        kind.remove(QLatin1Char('!')).remove(QLatin1String("><"));
        if (!kind.isEmpty() && kind.back().isDigit()) {
            e.level = kind.back().digitValue();
            kind.chop(1);
        }
        const std::optional<ElementType> type = elementTypeFromRawValue(kind);
        if (!type) {
            qFatal("unknown kind in a test script");
        }
        e.type = *type;
        elements.push_back(e);
    }
    return elements;
}

namespace {

// The runs of paragraphs the random scripts are made of: every element kind, centred and forced
// lines, a scene number, dual dialogue, cues to complete, punctuation a marker might take, as a
// script holds them (a cue before its speech).
const QStringList kBlocks = {
    QStringLiteral("sceneHeading:INT. KITCHEN - NIGHT|blank"),
    QStringLiteral("sceneHeading:EXT. ROOF - DAY #7A#|blank"),
    QStringLiteral("sceneHeading!:BACKSTAGE|blank"),
    QStringLiteral("sceneHeading!:FLASHBACK - MR. SMITH'S OFFICE|blank"),
    QStringLiteral("action:Rain hammers the window.|blank"),
    QStringLiteral("action:Gone."),
    QStringLiteral("action!:BANG|blank"),
    QStringLiteral("action!:BANG. BOOM!|blank"),
    QStringLiteral("action><:THE END|blank"),
    QStringLiteral("action><:It ends here.|blank"),
    QStringLiteral("action><:the end. really.|blank"),
    QStringLiteral("character:MARA|dialogue:Where is he?|blank"),
    QStringLiteral("character:MARA|parenthetical:(quietly)|dialogue:Not tonight.|blank"),
    QStringLiteral("character!:McCLANE|dialogue:Yippee.|blank"),
    QStringLiteral("character:HANSEL|dialogue:Hello.|blank"),
    QStringLiteral(
        "character:ALICE|dialogue:Yes.|dualDialogueCharacter:BOB|dualDialogue:No.|blank"),
    QStringLiteral(
        "character:MARA|dialogue:Go.|dualDialogueCharacter:KEEPER|dualDialogue:Stay.|blank"),
    QStringLiteral("character:MARA|dialogue:Wait.|dialogue><:I will not go.|blank"),
    QStringLiteral("transition:CUT TO:|blank"),
    QStringLiteral("transition!:SMASH|blank"),
    QStringLiteral("lyric:La la la|blank"),
    QStringLiteral("section1:Act One|blank"),
    QStringLiteral("synopsis:Maya finds the letter.|blank"),
    QStringLiteral("pageBreak:"),
};

}  // namespace

QString randomScript(std::mt19937& rng) {
    if (rng() % 8 == 0) {
        return {};  // a new, empty script
    }
    QStringList parts;
    const int blocks = 4 + int(rng() % 4);
    for (int i = 0; i < blocks; ++i) {
        parts << kBlocks.at(qsizetype(rng() % quint32(kBlocks.size())));
    }
    return parts.join(QLatin1Char('|'));
}

// ---- steps

QStringList stepsOf(const QString& written) {
    QStringList steps;
    for (qsizetype i = 0; i < written.size(); ++i) {
        if (written.at(i) == QLatin1Char('{')) {
            const qsizetype close = written.indexOf(QLatin1Char('}'), i);
            steps << written.mid(i, close - i + 1);
            i = close;
        } else {
            steps << QString(written.at(i));
        }
    }
    return steps;
}

namespace {

const QStringList kMoves = {"{H}",  "{E}",  "{L}",  "{Rt}", "{U}",  "{Dn}",
                            "{SL}", "{SR}", "{SU}", "{SD}", "{SH}", "{SE}"};
const QStringList kSelections = {"{SL}", "{SR}", "{SU}", "{SD}", "{SH}", "{SE}", "{H}{SE}"};
const QStringList kPastes = {QStringLiteral("{P:Rain./Gone.}"),
                             QStringLiteral("{P:INT. HALL - DAY//She runs.}"),
                             QStringLiteral("{P:MARA/Hi./}"), QStringLiteral("{P:>THE END</Fade.}"),
                             QStringLiteral("{P:!BANG/@bob/~sing}")};
const QStringList kReplacements = {QStringLiteral("HANS"), QStringLiteral("This is how it ends."),
                                   QStringLiteral("int. attic - night"), QStringLiteral("!Loud")};
// Letters, a blank, every force marker and centring mark, the marks of sections, synopses and
// right-hand cues, brackets.
const QString kTyped = QStringLiteral("abcxyzABCINT ..@!~><=#^()1");
// Finds and replacements a writer types, markers included: a find matches the text as the
// editor shows it, markers and all.
const QStringList kFinds = {
    QStringLiteral(">THE END</>FIN<"),
    QStringLiteral("END</FIN<"),
    QStringLiteral("@McCLANE/@HANS"),
    QStringLiteral(".BACKSTAGE/.ONSTAGE"),
    QStringLiteral("~La/~LA"),
    QStringLiteral("!BANG/BANG"),
    QStringLiteral("KEEPER ^/KEEPER"),
    QStringLiteral("BOB ^/BOB"),
    QStringLiteral("MARA/MAX"),
    QStringLiteral("Rain/Snow"),
    QStringLiteral("the/a"),
    QStringLiteral("INT./EXT."),
    QStringLiteral("CUT TO:/FADE OUT."),
    QStringLiteral("#7A#/#8#"),
    QStringLiteral("E/"),
    QStringLiteral(". /!"),
};
// The first letters of a cue or of a heading's place the script holds, to open the completion
// list (a name from the second letter on).
QStringList completionsOf(const std::vector<ScriptElement>& script) {
    QStringList out;
    for (const ScriptElement& e : script) {
        const QString text = e.content.value_or(QString());
        if (isAnyCharacterCue(e.type) && text.size() >= 2) {
            out << text.left(2).toUpper();
        } else if (e.type == ElementType::sceneHeading && text.startsWith(QLatin1String("INT. "))) {
            out << text.left(6);
        }
    }
    return out.isEmpty() ? QStringList{QStringLiteral("MA")} : out;
}
// What the writer does while the completion list is open.
const QStringList kWhileCompleting = {"{Z}",  "{V}", "{P:MARA/Hi./}", "{U}", "{Dn}", "{L}",
                                      "{Rt}", "{R}", "{T}",           "{B}", "x",    ""};

QString pick(std::mt19937& rng, const QStringList& list) {
    return list.at(qsizetype(rng() % quint32(list.size())));
}

// A find drawn from the script's own text: a few characters of one of its paragraphs, with its
// force marker or centring mark now and then, and a replacement in another case, without the
// marker, with another one, or nothing.
QString findFromScript(std::mt19937& rng, const std::vector<ScriptElement>& script) {
    std::vector<QString> texts;
    for (const ScriptElement& e : script) {
        QString text = e.content.value_or(QString());
        if (text.size() < 2) {
            continue;
        }
        if (e.isCentered.value_or(false)) {
            text = QLatin1Char('>') + text + QLatin1Char('<');
        } else if (e.forced.value_or(false)) {
            if (const std::optional<QChar> marker = markerFor(e.type)) {
                text.prepend(*marker);
            }
        }
        texts.push_back(text);
    }
    if (texts.empty()) {
        return pick(rng, kFinds);
    }
    const QString& text = texts[rng() % texts.size()];
    const qsizetype length = 2 + qsizetype(rng() % 7);
    const qsizetype from = qsizetype(rng() % quint32(std::max<qsizetype>(1, text.size() - 1)));
    const QString find = text.mid(from, length);
    QString with;
    switch (rng() % 5) {
        case 0:
            with = find.toUpper();
            break;
        case 1:
            with = find.toLower();
            break;
        case 2:
            with = find.mid(1);
            break;
        case 3:
            with = QLatin1Char('!') + find;
            break;
        default:
            break;
    }
    return find + QLatin1Char('/') + with;
}

}  // namespace

QString randomGesture(std::mt19937& rng, const std::vector<ScriptElement>& script,
                      qsizetype textLength) {
    const auto selection = [&] { return rng() % 4 == 0 ? QString() : pick(rng, kSelections); };
    // Each kind of gesture with its weight, in hundredths.
    const std::vector<std::pair<int, std::function<QString()>>> gestures = {
        {27, [&] { return QString(kTyped.at(qsizetype(rng() % quint32(kTyped.size())))); }},
        {30,
         [&] {
             static const QStringList keys =
                 QStringList{"{R}", "{R}", "{T}", "{S}", "{B}", "{B}", "{D}", "{Z}", "{Z}", "{Y}"} +
                 kMoves;
             return pick(rng, keys);
         }},
        {4, [&] { return QStringLiteral("{%1}").arg(1 + rng() % 7); }},
        // Centring, now and then of a line the writer ended with "<" or began with ">".
        {3,
         [&] {
             static const QStringList centrings = {"{C}", "{C}", "{E}<{C}", "{H}>{E}{C}"};
             return pick(rng, centrings);
         }},
        {1, [&] { return QStringLiteral("{Sec}"); }},
        {1, [&] { return QStringLiteral("{PB}"); }},
        {2, [&] { return pick(rng, kPastes); }},
        {2,
         [&] {
             return QStringLiteral("{A%1:%2}")
                 .arg(rng() % quint32(std::max<std::size_t>(1, script.size())))
                 .arg(pick(rng, kReplacements));
         }},
        {3, [&] { return QStringLiteral("{@%1}").arg(rng() % quint32(textLength + 1)); }},
        // The editor's own copy, pasted back in place, elsewhere, or over a selection.
        {7,
         [&] {
             static const QStringList uses = {"{X}",           "{Cp}",     "{V}",
                                              "{X}{V}",        "{Cp}{V}",  "{X}{Dn}{V}",
                                              "{Cp}{E}{R}{V}", "{X}{R}{V}"};
             return selection() + pick(rng, uses);
         }},
        {4,
         [&] {
             static const QStringList transforms = {"{MU}", "{ML}", "{MC}"};
             return selection() + pick(rng, transforms);
         }},
        {5,
         [&] {
             const QString find = rng() % 2 == 0 ? pick(rng, kFinds) : findFromScript(rng, script);
             return (rng() % 2 == 0 ? QStringLiteral("{Rp:%1}") : QStringLiteral("{RA:%1}"))
                 .arg(find);
         }},
        // The first letters of a known cue on a new line after a blank one: the completion list
        // opens; then the writer does something else with it open.
        {7,
         [&] {
             static const QStringList leads = {"", "{E}{R}{R}", "{R}{R}", "{E}{R}"};
             return pick(rng, leads) + pick(rng, completionsOf(script)) +
                    pick(rng, kWhileCompleting) +
                    (rng() % 2 == 0 ? QStringLiteral("{R}") : QString());
         }},
        // On a new line, or the caret's, a force marker now and then, Tab or Shift-Tab through
        // the kinds, or the centring; then a Backspace or a letter.
        {3,
         [&] {
             QString keys = rng() % 2 == 0 ? QStringLiteral("{E}{R}") : QString();
             if (rng() % 4 == 0) {
                 keys += QStringLiteral(".@!~>").at(qsizetype(rng() % 5));
             }
             const QString key = rng() % 2 == 0 ? QStringLiteral("{T}") : QStringLiteral("{S}");
             const int times = rng() % 3 == 0 ? 1 : 1 + int(rng() % 6);
             keys += rng() % 5 == 0 ? QStringLiteral("{C}") : key.repeated(times);
             return keys + (rng() % 2 == 0 ? QStringLiteral("{B}") : QStringLiteral("a"));
         }},
        // A caret typed at the end of a line, made a cue or not: the right-hand cue.
        {1,
         [&] {
             return QStringLiteral("{E}") + (rng() % 2 == 0 ? QStringLiteral("{3}") : QString()) +
                    (rng() % 2 == 0 ? QStringLiteral(" ^") : QStringLiteral("^"));
         }},
    };
    int roll = int(rng() % 100);
    for (const auto& [weight, make] : gestures) {
        if (roll < weight) {
            return make();
        }
        roll -= weight;
    }
    return gestures.front().second();
}

QString openingGesture(std::mt19937& rng) {
    // The kind of the first line chosen by a key (or a force marker and the centring), then
    // its first letters.
    static const QStringList kinds = {"{T}", "{T}{T}", "{S}",  "{2}",  "{3}",
                                      "{6}", "{C}",    ">{C}", "@{C}", ".{C}"};
    return pick(rng, kinds) + QStringLiteral("Ab");
}

QString typedBy(const QString& step) {
    if (step.size() == 1) {
        return step;
    }
    if (step.startsWith(QLatin1String("{P:"))) {
        return step.mid(3, step.size() - 4);
    }
    if (step.startsWith(QLatin1String("{A"))) {
        return step.mid(step.indexOf(QLatin1Char(':')) + 1).chopped(1);
    }
    if (step.startsWith(QLatin1String("{Rp:")) || step.startsWith(QLatin1String("{RA:"))) {
        return replacementOf(step).second;
    }
    return {};
}

bool isHistoryStep(const QString& step) {
    return step == QLatin1String("{Z}") || step == QLatin1String("{Y}");
}

bool isMove(const QString& step) {
    return kMoves.contains(step) || step.startsWith(QLatin1String("{@"));
}

bool isKindKey(const QString& step) {
    return step == QLatin1String("{T}") || step == QLatin1String("{S}") ||
           (step.size() == 3 && step.at(1).isDigit());
}

std::pair<QString, QString> replacementOf(const QString& step) {
    const QString both = step.mid(4).chopped(1);
    const qsizetype slash = both.indexOf(QLatin1Char('/'));
    return {both.left(slash), both.mid(slash + 1)};
}

}  // namespace vivevod::randomkeys
