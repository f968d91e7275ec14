/*
 * Checks the decision table behind closing a window and quitting. A moment, four facts about the
 * document and an optional answer go into plan(), and the plan that comes back is put into a short
 * phrase and compared with the expected one. plans_data() supplies the rows and plans() decodes a
 * row's letters and words into the arguments, so a new case needs a row and no code. The second
 * test runs through the combinations of facts at the two answer moments and demands the same plan
 * throughout. The tests share no state and open no window.
 */
#include "support/TestRegistry.h"
#include "window/CloseQuitRules.h"

#include <QStringList>
#include <QTest>

using namespace vivevod;
using namespace vivevod::CloseQuitRules;

// QtTest carries column values in QVariant, so Moment is declared as a metatype for the addColumn
// and QFETCH calls that use it.
Q_DECLARE_METATYPE(vivevod::CloseQuitRules::Moment)

namespace {

// A plan in words: "<save> <saved outcome>/<unsaved outcome>" and its marks.
QString describe(const Plan& plan) {
    auto outcome = [](Outcome o) {
        switch (o) {
            case Outcome::proceed:
                return QStringLiteral("proceed");
            case Outcome::askUser:
                return QStringLiteral("ask");
            case Outcome::cancel:
                return QStringLiteral("cancel");
        }
        // Reached only by a value that is none of the three enumerators; the phrase then has an
        // empty half and matches no row.
        return QString();
    };
    QStringList words;
    switch (plan.save) {
        case Save::none:
            words << QStringLiteral("-");
            break;
        case Save::silently:
            words << QStringLiteral("autosave");
            break;
        case Save::fromAlert:
            words << QStringLiteral("save");
            break;
    }
    // A Save::fromAlert plan that proceeds once saved and cancels otherwise reads "save
    // proceed/cancel"; Save::none with two proceeds reads "- proceed/proceed". The marks follow in
    // a fixed order, so an expected string has to list them in that order too.
    words << outcome(plan.ifSaved) + QLatin1Char('/') + outcome(plan.ifUnsaved);
    if (plan.markSaved) {
        words << QStringLiteral("markSaved");
    }
    if (plan.discardAtQuit) {
        words << QStringLiteral("discardAtQuit");
    }
    if (plan.reportDiscarded) {
        words << QStringLiteral("reportDiscarded");
    }
    return words.join(QLatin1Char(' '));
}

// The answer column: "" none, else "save", "cancel", "dontSave".
std::optional<Answer> answerNamed(const QString& name) {
    // The comparison is exact: a misspelt answer in a row falls through to no answer, and the row
    // then tests a different case.
    if (name == QLatin1String("save")) {
        return Answer::save;
    }
    if (name == QLatin1String("cancel")) {
        return Answer::cancel;
    }
    if (name == QLatin1String("dontSave")) {
        return Answer::dontSave;
    }
    return std::nullopt;
}

}  // namespace

// The close-and-quit table: every combination of the facts that matters at each moment, and
// what the window does. The session runs these plans; DocumentSessionTest drives them through
// real edits and saves.
class CloseQuitRulesTest : public QObject {
    Q_OBJECT

  private slots:
    void plans_data() {
        // The << chain of a row fills the columns in the order they are added here, and the types
        // must agree: a Moment first, then three strings.
        QTest::addColumn<Moment>("moment");
        // Facts as four letters: d(irty) a(utosave) f(ile) x (discard at quit); '.' for false.
        QTest::addColumn<QString>("facts");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");

        const Moment close = Moment::close;
        const Moment review = Moment::quitReview;
        const Moment closeAnswer = Moment::closeAnswer;
        const Moment reviewAnswer = Moment::reviewAnswer;
        const Moment terminate = Moment::willTerminate;

        // Closing, and the start of the quit review, alike.
        for (const Moment moment : {close, review}) {
            const QString name =
                moment == close ? QStringLiteral("close") : QStringLiteral("review");
            // QtTest copies the tag, so the temporary string may die with this statement. The
            // prefix keeps the tags apart, since both moments use the same six labels.
            auto row = [&name](const char* label) -> QTestData& {
                return QTest::newRow(
                    qPrintable(QStringLiteral("%1: %2").arg(name, QLatin1String(label))));
            };
            row("clean goes at once") << moment << "...."
                                      << ""
                                      << "- proceed/ask";
            row("clean untitled goes at once") << moment << ".a.."
                                               << ""
                                               << "- proceed/ask";
            // Of these six rows this is the one that saves without asking: it takes unsaved edits,
            // autosave and a file together. The "ask" half covers a silent save that leaves the
            // document unsaved.
            row("edited file with autosave saves silently") << moment << "daf."
                                                            << ""
                                                            << "autosave proceed/ask";
            row("edited file without autosave asks") << moment << "d.f."
                                                     << ""
                                                     << "- proceed/ask";
            row("edited untitled asks though autosave is on") << moment << "da.."
                                                              << ""
                                                              << "- proceed/ask";
            row("edited untitled without autosave asks") << moment << "d..."
                                                         << ""
                                                         << "- proceed/ask";
        }

        // The close alert's answers.
        QTest::newRow("close alert: save") << closeAnswer << "d.f."
                                           << "save"
                                           << "save proceed/cancel";
        QTest::newRow("close alert: save untitled") << closeAnswer << "d..."
                                                    << "save"
                                                    << "save proceed/cancel";
        QTest::newRow("close alert: don't save drops the edits") << closeAnswer << "d.f."
                                                                 << "dontSave"
                                                                 << "- proceed/proceed markSaved";
        QTest::newRow("close alert: cancel stays open") << closeAnswer << "d.f."
                                                        << "cancel"
                                                        << "- cancel/cancel";
        // The empty string becomes std::nullopt, which has to give the same plan as Cancel.
        QTest::newRow("close alert: no answer stays open") << closeAnswer << "d.f."
                                                           << ""
                                                           << "- cancel/cancel";

        // The quit review's answers.
        QTest::newRow("review alert: save") << reviewAnswer << "d.f."
                                            << "save"
                                            << "save proceed/cancel";
        // The same answer at the close alert marks the document saved. Here it sets the discard
        // mark instead, because a quit that is cancelled later must still find the edits unsaved.
        QTest::newRow("review alert: don't save keeps the edits for a cancelled quit")
            << reviewAnswer << "d.f."
            << "dontSave"
            << "- proceed/proceed discardAtQuit";
        QTest::newRow("review alert: cancel cancels the quit") << reviewAnswer << "d.f."
                                                               << "cancel"
                                                               << "- cancel/cancel";

        // The application terminates.
        QTest::newRow("terminate: edited file is saved") << terminate << "d.f."
                                                         << ""
                                                         << "autosave proceed/proceed";
        QTest::newRow("terminate: autosave off still saves") << terminate << "daf."
                                                             << ""
                                                             << "autosave proceed/proceed";
        QTest::newRow("terminate: don't save skips the save")
            << terminate << "d.fx"
            << ""
            << "- proceed/proceed reportDiscarded";
        QTest::newRow("terminate: edited untitled stays unsaved") << terminate << "d..."
                                                                  << ""
                                                                  << "- proceed/proceed";
        QTest::newRow("terminate: untitled the writer discarded")
            << terminate << "d..x"
            << ""
            << "- proceed/proceed reportDiscarded";
        // The discard letter alone reports nothing: without unsaved edits nothing was lost, so the
        // plan equals that of a clean file.
        QTest::newRow("terminate: clean after don't save reports nothing") << terminate << "..fx"
                                                                           << ""
                                                                           << "- proceed/proceed";
        QTest::newRow("terminate: clean file") << terminate << "..f."
                                               << ""
                                               << "- proceed/proceed";
    }

    void plans() {
        QFETCH(Moment, moment);
        QFETCH(QString, facts);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        // Guards the four index reads below. QCOMPARE returns from the test on a mismatch, so a
        // shorter string is not read past its end.
        QCOMPARE(facts.size(), 4);
        Facts f;
        // A letter counts only in its own place: "d.fx" gives dirty, no autosave, a file and
        // discard at quit, while a letter in the wrong place reads as false.
        f.dirty = facts[0] == QLatin1Char('d');
        f.autosaveEnabled = facts[1] == QLatin1Char('a');
        f.hasFile = facts[2] == QLatin1Char('f');
        f.discardAtQuit = facts[3] == QLatin1Char('x');
        QCOMPARE(describe(plan(moment, f, answerNamed(answer))), expected);
    }

    // The answers do not depend on the facts: what the writer chose is what happens.
    void answersIgnoreTheFacts() {
        for (const Moment moment : {Moment::closeAnswer, Moment::reviewAnswer}) {
            for (const Answer answer : {Answer::save, Answer::cancel, Answer::dontSave}) {
                const Plan reference = plan(moment, Facts{true, false, true, false}, answer);
                // Counts through the 16 combinations of four flags, one bit to a fact. For bits =
                // 5, binary 0101, the first and third are true, which are the very facts the
                // reference plan was made from.
                for (int bits = 0; bits < 16; ++bits) {
                    const Facts f{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
                                  (bits & 8) != 0};
                    QCOMPARE(describe(plan(moment, f, answer)), describe(reference));
                }
            }
        }
    }
};

VIVEVOD_REGISTER_TEST(CloseQuitRulesTest);

#include "CloseQuitRulesTest.moc"
