/*
 * Builds script and project data for benchmarks from a fixed-seed random generator, so equal
 * arguments give equal content. The script is made scene by scene from small word, name and place
 * lists, and the project wraps that script with a history of snapshots and patches. One generator
 * and one id counter run through the whole script, so an added, removed or reordered draw changes
 * all random content after it. The page count only ends the scene loop, so a shorter script's
 * elements are the opening elements of a longer one.
 */
#include "support/GeneratedScript.h"

#include <QStringList>

namespace vivevod::bench {

namespace {

// Small linear congruential generator: the same script on every run and machine.
struct Lcg {
    quint64 state = 0x2545F4914F6CDD1DULL;
    int next(int bound) {
        // Unsigned arithmetic wraps modulo 2^64, which is the generator's modulus.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the top 31 are used. The
        // result is 0 to bound - 1, and bound must be above 0.
        return int((state >> 33) % quint64(bound));
    }
};

// The list's length and order feed the draws, so an edit here changes every sentence. The é makes
// the text more than plain ASCII.
const QStringList kWords = {
    QStringLiteral("the"),    QStringLiteral("rain"),    QStringLiteral("door"),
    QStringLiteral("slowly"), QStringLiteral("window"),  QStringLiteral("she"),
    QStringLiteral("turns"),  QStringLiteral("toward"),  QStringLiteral("light"),
    QStringLiteral("quiet"),  QStringLiteral("harbour"), QStringLiteral("engine"),
    QStringLiteral("a"),      QStringLiteral("letter"),  QStringLiteral("never"),
    QStringLiteral("again"),  QStringLiteral("café"),    QStringLiteral("night/day"),
};
const QStringList kNames = {QStringLiteral("MARA"),       QStringLiteral("JONAH"),
                            QStringLiteral("DR. OKAFOR"), QStringLiteral("LENA"),
                            QStringLiteral("THE PILOT"),  QStringLiteral("ROSALIND")};
const QStringList kPlaces = {QStringLiteral("INT. BOATHOUSE - NIGHT"),
                             QStringLiteral("EXT. PIER - DAWN"),
                             QStringLiteral("INT. LIGHTHOUSE STAIRWELL - CONTINUOUS"),
                             QStringLiteral("EXT. COASTAL ROAD - DAY")};

QString sentence(Lcg& rng, int words) {
    QString s;
    for (int i = 0; i < words; ++i) {
        if (i > 0) {
            s += QLatin1Char(' ');
        }
        s += kWords[rng.next(int(kWords.size()))];
    }
    // Needs at least one word, as s[0] is written; callers ask for 8 or more.
    s[0] = s[0].toUpper();
    s += QLatin1Char('.');
    return s;
}

ScriptElement element(ElementType type, QString content, int& counter) {
    ScriptElement e;
    // Counter 12 gives E00000012-4C1B-9A7D-84. The increment that follows keeps ids distinct
    // within a script.
    e.id =
        QStringLiteral("E%1-4C1B-9A7D-%2").arg(counter, 8, 10, QLatin1Char('0')).arg(counter * 7);
    ++counter;
    e.type = type;
    e.content = std::move(content);
    return e;
}

}  // namespace

CompleteScriptData generatedScript(int pages) {
    Lcg rng;
    CompleteScriptData data;
    data.script.id = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    data.script.metadata.title = QStringLiteral("Generated Feature");
    data.script.metadata.author = QStringLiteral("Bench Writer");
    auto& elements = data.script.elements;
    int counter = 0;
    // About 55 lines a page; a scene block below is about 27 lines.
    const int scenes = pages * 2;
    // A scene has 11 to 15 elements: heading, two actions, and four exchanges of two or three.
    for (int s = 0; s < scenes; ++s) {
        elements.push_back(
            element(ElementType::sceneHeading, kPlaces[s % kPlaces.size()], counter));
        elements.push_back(element(ElementType::action, sentence(rng, 24 + rng.next(20)), counter));
        for (int exchange = 0; exchange < 4; ++exchange) {
            elements.push_back(
                element(ElementType::character, kNames[rng.next(int(kNames.size()))], counter));
            if (rng.next(4) == 0) {
                elements.push_back(
                    element(ElementType::parenthetical, QStringLiteral("(quietly)"), counter));
            }
            auto dialogue =
                element(ElementType::dialogue, sentence(rng, 8 + rng.next(18)), counter);
            if (rng.next(10) == 0) {
                RevisionRanges marks;
                // Even the shortest dialogue, eight one-letter words, has 16 characters, so 0 to 5
                // lies inside the text.
                marks.ranges[QStringLiteral("2")] = {{0, 5}};
                dialogue.revisions = marks;
            }
            elements.push_back(std::move(dialogue));
        }
        elements.push_back(element(ElementType::action, sentence(rng, 12 + rng.next(12)), counter));
    }
    std::map<QString, CharacterInfo> characters;
    for (const auto& name : kNames) {
        CharacterInfo info;
        info.age = QStringLiteral("40");
        info.bio = sentence(rng, 20);
        characters[name] = info;
    }
    data.characterData = characters;
    data.logline = QStringLiteral("A harbour, a storm, a letter that was never sent.");
    return data;
}

FolFile generatedProject(int pages, int historyEntries) {
    CompleteScriptData current = generatedScript(pages);
    std::vector<HistoryEntry> history;
    history.reserve(std::size_t(historyEntries));
    for (int i = 0; i < historyEntries; ++i) {
        const double timestamp = 1765612800000.0 + i * 60000.0;
        // With 300 entries this gives 30 snapshots, 15 of them with the flag set, and 270 patches.
        if (i % 10 == 0) {
            history.emplace_back(
                SnapshotEntry(timestamp, QStringLiteral("Autosave"), current, i % 20 == 0));
        } else {
            JSONPatchOperation op;
            op.op = QStringLiteral("replace");
            // Entry 299 names element 897; 200 pages hold at least 4400. A long history needs
            // enough pages for its indexes to exist.
            op.path = QStringLiteral("/script/elements/%1/content").arg(i * 3);
            op.value = AnyCodable(QStringLiteral("The rain stops, then starts again."));
            history.emplace_back(PatchEntry(timestamp, std::nullopt, {op}, std::nullopt));
        }
    }
    FileMetadata metadata{QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"), 1765612800000.0,
                          1765700000000.0, std::nullopt};
    // The script is moved only here because the snapshots in the loop still read it.
    return FolFile(FolFile::supportedSchemaVersion, std::move(current), std::move(history),
                   std::move(metadata));
}

}  // namespace vivevod::bench
