#include "ProjectBytes.h"
#include "QuickLookInput.h"
#include "QuickLookPreview.h"
#include "renderkit/PreviewRenderer.h"
#include "renderkit/ScreenplayLayout.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace vivevod;
using namespace vivevod::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A hostile shape of script, built at a size `n`.
using Shape = std::function<Script(int n)>;

Script withElements(std::vector<ScriptElement> elements) {
    Script script;
    script.elements = std::move(elements);
    return script;
}

Script oneElement(ElementType type, const QString& content) {
    return withElements({makeElement(type, content)});
}

QString lines(const QString& line, int n) {
    return QString(line + u'\n').repeated(n);
}

// Lines of 12 points: what one preview page's body holds.
constexpr int linesPerPage = int(ScreenplayLayout::previewBodyHeightPoints / 12);

}  // namespace

Q_DECLARE_METATYPE(Shape)

// The file manager's preview draws at most PreviewRenderer::maxPages body pages, the thumbnail
// one page: whatever a file holds, they make ready and lay out no more of it than those pages
// need. Each hostile shape is read from disk and rendered as the two programs render it, at a
// size and at ten times that size, and the work counted (paragraphs made ready, lines laid out):
// it must be the same at both sizes, and within twice the pages drawn (the page model keeps
// paragraphs together, so the body is laid out twice as far as its pages reach) and a title page.
class PreviewWorkTest : public QObject {
    Q_OBJECT

  private slots:
    void workIsBoundedByThePagesDrawn_data() {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<int>("n");
        // Line feeds in one paragraph of each kind.
        for (const ElementType type : {ElementType::action, ElementType::dialogue,
                                       ElementType::sceneHeading, ElementType::lyric}) {
            QTest::addRow("line feeds in one %s", qPrintable(rawValue(type))) << Shape([type](
                                                                                           int n) {
                Script script = oneElement(type, QStringLiteral("Start") + QString(n, u'\n'));
                if (type == ElementType::dialogue) {
                    script.elements.insert(
                        script.elements.begin(),
                        makeElement(ElementType::character, QStringLiteral("MARA")));
                }
                return script;
            }) << 2500;
        }
        QTest::newRow("lines of text in one action")
            << Shape([](int n) { return oneElement(ElementType::action, lines(u"Word."_s, n)); })
            << 2500;
        // What the print leaves out takes no room, but the empty lines around it may.
        QTest::newRow("line feeds in a section between actions") << Shape([](int n) {
            return withElements(
                {makeElement(ElementType::action, QStringLiteral("Before.")),
                 makeElement(ElementType::section, QStringLiteral("Act One") + QString(n, u'\n')),
                 makeElement(ElementType::action, QStringLiteral("After."))});
        }) << 2500;
        QTest::newRow("lines of a synopsis between actions") << Shape([](int n) {
            return withElements({makeElement(ElementType::action, QStringLiteral("Before.")),
                                 makeElement(ElementType::synopsis, lines(u"Gist."_s, n)),
                                 makeElement(ElementType::action, QStringLiteral("After."))});
        }) << 300;
        QTest::newRow("many short paragraphs") << Shape([](int n) {
            std::vector<ScriptElement> elements;
            for (int i = 0; i < n; ++i) {
                elements.push_back(makeElement(i % 3 == 0   ? ElementType::character
                                               : i % 3 == 1 ? ElementType::dialogue
                                                            : ElementType::action,
                                               QStringLiteral("X")));
            }
            return withElements(std::move(elements));
        }) << 2500;
        QTest::newRow("many empty paragraphs") << Shape([](int n) {
            return withElements(
                std::vector<ScriptElement>(std::size_t(n), makeElement(ElementType::action, {})));
        }) << 2500;
        // 2250 and 22500 lines of action, 3860 and 38600 of dialogue.
        QTest::newRow("one long line of action")
            << Shape([](int n) { return oneElement(ElementType::action, u"word "_s.repeated(n)); })
            << 27000;
        QTest::newRow("one long line of dialogue") << Shape([](int n) {
            return withElements({makeElement(ElementType::character, QStringLiteral("MARA")),
                                 makeElement(ElementType::dialogue, u"word "_s.repeated(n))});
        }) << 27000;
        QTest::newRow("revision ranges on every line") << Shape([](int n) {
            ScriptElement action = makeElement(ElementType::action, lines(u"Word."_s, n));
            RevisionRanges revisions;
            for (int i = 0; i < n; ++i) {
                revisions.ranges[QStringLiteral("%1").arg(1 + i % 3)].push_back({6 * i, 5});
            }
            action.revisions = revisions;
            return withElements({action});
        }) << 2500;
        QTest::newRow("title of line feeds") << Shape([](int n) {
            Script script = oneElement(ElementType::action, QStringLiteral("Body."));
            script.metadata.title = QStringLiteral("T") + QString(n, u'\n') + QStringLiteral("T");
            return script;
        }) << 300;
        QTest::newRow("title of one long line") << Shape([](int n) {
            Script script = oneElement(ElementType::action, QStringLiteral("Body."));
            script.metadata.title = u"word "_s.repeated(n);
            return script;
        }) << 1000;
        QTest::newRow("contact of many lines") << Shape([](int n) {
            Script script = oneElement(ElementType::action, QStringLiteral("Body."));
            script.metadata.contact = lines(u"Street"_s, n);
            return script;
        }) << 300;
    }
    void workIsBoundedByThePagesDrawn() {
        QFETCH(Shape, shape);
        QFETCH(int, n);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto workOn = [&](int size, bool thumbnail) {
            const QString path = dir.filePath(QStringLiteral("hostile-%1.fol").arg(size));
            QFile file(path);
            if (!file.exists() &&
                (!file.open(QIODevice::WriteOnly) || file.write(projectBytes(shape(size))) < 0)) {
                return PreviewRenderer::Work{-1, -1};
            }
            file.close();
            const PreviewRenderer::Work before = PreviewRenderer::workOnThisThread();
            // As vivevod-thumbnailer and vivevod-preview --output render it.
            bool rendered = false;
            if (thumbnail) {
                const auto bytes = QuickLookInput::readProjectFile(path);
                rendered = bytes && PreviewRenderer::renderThumbnail(*bytes, QSizeF(256, 256));
            } else {
                rendered = QuickLookPreview::renderPreview(path).has_value();
            }
            const PreviewRenderer::Work after = PreviewRenderer::workOnThisThread();
            return rendered ? PreviewRenderer::Work{after.paragraphs - before.paragraphs,
                                                    after.lines - before.lines}
                            : PreviewRenderer::Work{-1, -1};
        };
        for (const bool thumbnail : {false, true}) {
            const int pages = thumbnail ? 1 : PreviewRenderer::maxPages;
            const qint64 bound = (2 * pages + 2) * linesPerPage;
            const PreviewRenderer::Work small = workOn(n, thumbnail);
            const PreviewRenderer::Work large = workOn(10 * n, thumbnail);
            const QByteArray what =
                QStringLiteral("%1: paragraphs %2 and %3, lines %4 and %5 (at most %6)")
                    .arg(thumbnail ? u"thumbnail"_s : u"preview"_s)
                    .arg(small.paragraphs)
                    .arg(large.paragraphs)
                    .arg(small.lines)
                    .arg(large.lines)
                    .arg(bound)
                    .toUtf8();
            QVERIFY2(small.lines > 0, what.constData());
            QVERIFY2(large.paragraphs == small.paragraphs && large.lines == small.lines,
                     what.constData());
            QVERIFY2(large.paragraphs <= bound && large.lines <= bound, what.constData());
        }
    }
};

VIVEVOD_REGISTER_TEST(PreviewWorkTest);
#include "PreviewWorkTest.moc"
