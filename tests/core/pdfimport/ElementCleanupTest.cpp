/*
 * Checks two passes over a list of script elements: one joins a speech that a page break cut in
 * two, the other puts empty action elements between blocks. Test rows are string lists: elements()
 * parses them, the pass works on the parsed list, and kindsAndTexts() turns the result back into
 * strings to compare. Qt Test runs each test slot once for every row its _data slot adds.
 */
#include "pdfimport/ElementCleanup.h"

#include "support/TestRegistry.h"

#include <QTest>

using namespace vivevod;

namespace {

// Elements written "kind: content", kinds by their raw values.
std::vector<ScriptElement> elements(const QStringList& lines) {
    std::vector<ScriptElement> out;
    for (const QString& line : lines) {
        // The first separator splits the line, so later ones and extra blanks stay in the content;
        // this lets a row hand untrimmed text to the pass.
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        ScriptElement e;
        e.type = *elementTypeFromRawValue(QStringView(line).first(colon));
        e.content = line.mid(colon + 2);
        out.push_back(e);
    }
    return out;
}

QStringList kindsAndTexts(const std::vector<ScriptElement>& list) {
    QStringList out;
    for (const ScriptElement& e : list) {
        // Missing and empty content print alike, so these tests do not tell one from the other.
        out << rawValue(e.type) + QStringLiteral(": ") + e.content.value_or(QString());
    }
    return out;
}

}  // namespace

// Qt Test finds the private slots by name through the code moc generates for Q_OBJECT. As the
// class is declared in a .cpp file, that code is included at the end, after the declaration.
class ElementCleanupTest : public QObject {
    Q_OBJECT

  private slots:
    void mergeContinuations_data() {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("output");

        const QString john = QStringLiteral("character: JOHN");
        const QString johnContinued = QStringLiteral("character: JOHN (CONT'D)");
        // The blank action goes away together with the repeated cue, and the two halves join with
        // one blank: five elements become two.
        QTest::newRow("speech over a page break")
            << QStringList{john, QStringLiteral("dialogue: I was"), QStringLiteral("action: "),
                           johnContinued, QStringLiteral("dialogue: saying.")}
            << QStringList{john, QStringLiteral("dialogue: I was saying.")};
        // An action with text really interrupts the speech, so the cue stays and keeps its marker.
        QTest::newRow("resumes after action")
            << QStringList{john, QStringLiteral("dialogue: Hi."),
                           QStringLiteral("action: He sits."), johnContinued}
            << QStringList{john, QStringLiteral("dialogue: Hi."),
                           QStringLiteral("action: He sits."), johnContinued};
        // JOHN spoke last, so MARY continues nothing: her marker goes but her cue stays. The
        // spelled-out marker counts too.
        QTest::newRow("another speaker")
            << QStringList{john, QStringLiteral("dialogue: Hi."),
                           QStringLiteral("character: MARY (CONTINUED)")}
            << QStringList{john, QStringLiteral("dialogue: Hi."),
                           QStringLiteral("character: MARY")};
        // With no earlier speech to continue, the marker goes and the name is trimmed.
        QTest::newRow("first cue")
            << QStringList{QStringLiteral("character:  JOHN (CONT'D) ")} << QStringList{john};
        // The repeated cue goes, but the parenthetical now stands between the two pieces of
        // dialogue, so they are not joined.
        QTest::newRow("parenthetical after the break")
            << QStringList{john, QStringLiteral("dialogue: One."), johnContinued,
                           QStringLiteral("parenthetical: (beat)"),
                           QStringLiteral("dialogue: Two.")}
            << QStringList{john, QStringLiteral("dialogue: One."),
                           QStringLiteral("parenthetical: (beat)"),
                           QStringLiteral("dialogue: Two.")};
        QTest::newRow("dual speech over a break")
            << QStringList{QStringLiteral("dualDialogueCharacter: MARY"),
                           QStringLiteral("dualDialogue: Wait"),
                           QStringLiteral("dualDialogueCharacter: MARY (CONT'D)"),
                           QStringLiteral("dualDialogue: for me.")}
            << QStringList{QStringLiteral("dualDialogueCharacter: MARY"),
                           QStringLiteral("dualDialogue: Wait for me.")};
    }

    void mergeContinuations() {
        QFETCH(QStringList, input);
        QFETCH(QStringList, output);
        QCOMPARE(kindsAndTexts(ElementCleanup::mergeContinuations(elements(input))), output);
    }

    void insertBlankSeparators_data() {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("output");

        const QString blank = QStringLiteral("action: ");
        // Seven elements become eleven: the actions and cues get a separator before them, while a
        // cue and its dialogue stay together and the list neither starts nor ends with one.
        QTest::newRow("scene") << QStringList{QStringLiteral("sceneHeading: INT. HOUSE"),
                                              QStringLiteral("action: A."),
                                              QStringLiteral("character: JOHN"),
                                              QStringLiteral("dialogue: Hi."),
                                              QStringLiteral("character: MARY"),
                                              QStringLiteral("dialogue: Hey."),
                                              QStringLiteral("action: B.")}
                               << QStringList{QStringLiteral("sceneHeading: INT. HOUSE"),
                                              blank,
                                              QStringLiteral("action: A."),
                                              blank,
                                              QStringLiteral("character: JOHN"),
                                              QStringLiteral("dialogue: Hi."),
                                              blank,
                                              QStringLiteral("character: MARY"),
                                              QStringLiteral("dialogue: Hey."),
                                              blank,
                                              QStringLiteral("action: B.")};
        QTest::newRow("dialogue then parenthetical")
            << QStringList{QStringLiteral("dialogue: Hi."), QStringLiteral("parenthetical: (beat)")}
            << QStringList{QStringLiteral("dialogue: Hi."),
                           QStringLiteral("parenthetical: (beat)")};
        // Only the gap between A. and B. gets a separator; the blank already before C. is not
        // doubled.
        QTest::newRow("two actions, one already blank")
            << QStringList{QStringLiteral("action: A."), QStringLiteral("action: B."), blank,
                           QStringLiteral("action: C.")}
            << QStringList{QStringLiteral("action: A."), blank, QStringLiteral("action: B."), blank,
                           QStringLiteral("action: C.")};
        // A plain cue after action gets a separator, as in the first row; this dual cue gets none.
        QTest::newRow("before the right-hand cue")
            << QStringList{QStringLiteral("action: A."),
                           QStringLiteral("dualDialogueCharacter: MARY")}
            << QStringList{QStringLiteral("action: A."),
                           QStringLiteral("dualDialogueCharacter: MARY")};
    }

    void insertBlankSeparators() {
        QFETCH(QStringList, input);
        QFETCH(QStringList, output);
        QCOMPARE(kindsAndTexts(ElementCleanup::insertBlankSeparators(elements(input))), output);
    }
};

VIVEVOD_REGISTER_TEST(ElementCleanupTest);

#include "ElementCleanupTest.moc"
