#include "pagination/PrintLayout.h"

#include "model/CueNameRules.h"
#include "pagination/PrintAttributeKey.h"
#include "renderkit/ParagraphLineBreaker.h"
#include "renderkit/ScreenplayFonts.h"
#include "text/ScreenplayText.h"

#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <span>

namespace vivevod {
namespace {

// The paragraphs of a text, each with its line feed; none for an empty text,
// and no empty last paragraph after a final line feed.
std::vector<TextRange> paragraphRanges(const AttributedText& text) {
    std::vector<TextRange> ranges;
    const qsizetype length = text.length();
    qsizetype location = 0;
    while (location < length) {
        const TextRange range = text.paragraphRange(location);
        if (range.end() <= location) {
            break;
        }
        ranges.push_back(range);
        location = range.end();
    }
    return ranges;
}

// Whether text in `attributes` lays out and draws as text in `body` with no format at all: each
// of Qt's own properties it sets restates the body font or the black of the painter's pen, and
// it holds no revision level (read back from the layout's formats for the revision asterisks).
bool drawsAsBodyFont(const TextAttributes& attributes, const QFont& body) {
    if (attributes.hasProperty(propertyId(TextAttributeKey::revisionLevel))) {
        return false;
    }
    const QMap<int, QVariant> properties = attributes.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (it.key() >= QTextFormat::UserProperty) {
            continue;
        }
        bool same = false;
        switch (it.key()) {
            case QTextFormat::FontFamilies:
                same = it.value().toStringList() ==
                       (body.families().isEmpty() ? QStringList{body.family()} : body.families());
                break;
            case QTextFormat::FontPointSize:
                same = it.value().toDouble() == body.pointSizeF();
                break;
            case QTextFormat::FontWeight:
                same = it.value().toInt() == body.weight();
                break;
            case QTextFormat::FontItalic:
                same = it.value().toBool() == body.italic();
                break;
            case QTextFormat::ForegroundBrush:
                same = attributes.foreground() == QBrush(QColor(Qt::black));
                break;
            default:
                break;
        }
        if (!same) {
            return false;
        }
    }
    return true;
}

int columnOf(const TextAttributes& attributes) {
    const QVariant value = attributes.property(propertyId(PrintAttributeKey::dualDialogueColumn));
    return value.isValid() ? value.toInt() : 0;
}

}  // namespace

PrintLayout::BodyFont::BodyFont()
    : m_device(ScreenplayFonts::pointDevice()),
      m_font(ScreenplayLayout::bodyFont(), m_device.get()),
      m_unshaped(m_font),
      m_metrics(m_font, m_device.get()) {
    m_advances.fill(std::numeric_limits<double>::quiet_NaN());
    m_unshaped.setStyleStrategy(QFont::PreferNoShaping);
    const QRawFont face = QRawFont::fromFont(m_font);
    if (!face.isValid() || m_font.kerning()) {
        return;
    }
    for (const char* table : {"GSUB", "GPOS", "GDEF", "kern", "morx", "kerx", "mort"}) {
        if (!face.fontTable(table).isEmpty()) {
            return;
        }
    }
    for (char16_t c = 0x20; c < 0x100; ++c) {
        const bool printable = c < 0x7f || (c >= 0xa0 && c != 0xad);  // no soft hyphen
        m_unshapable[c] = printable && face.supportsCharacter(QChar(c));
    }
}

const QFont& PrintLayout::BodyFont::fontFor(QStringView text) const {
    const bool unshapable = std::all_of(text.begin(), text.end(), [this](QChar c) {
        return c.unicode() < 0x100 && m_unshapable[c.unicode()];
    });
    return unshapable ? m_unshaped : m_font;
}

double PrintLayout::BodyFont::width(const QString& text) const {
    if (&fontFor(text) == &m_font) {
        return m_metrics.horizontalAdvance(text);
    }
    // Each advance is a whole number of 64ths of a point, so the sum is exact, as the text
    // engine's own sum of them is.
    double sum = 0;
    for (const QChar c : text) {
        double& advance = m_advances[c.unicode()];
        if (std::isnan(advance)) {
            advance = m_metrics.horizontalAdvance(QString(c));
        }
        sum += advance;
    }
    return sum;
}

ParagraphStyle PrintLayout::paragraphStyle(ElementType type, bool centered) {
    return ScreenplayLayout::paragraphStyle(type, centered);
}

ParagraphStyle PrintLayout::columnParagraphStyle(ElementType type, bool centered) {
    ParagraphStyle style;
    if (centered) {
        style.alignment = Qt::AlignHCenter;
        return style;
    }
    switch (type) {
        case ElementType::character:
        case ElementType::dualDialogueCharacter:
            style.headIndent = style.firstLineHeadIndent = 36;
            break;
        case ElementType::parenthetical:
        case ElementType::dualDialogueParenthetical:
            style.headIndent = style.firstLineHeadIndent = 18;
            style.tailIndent = -28.8;
            break;
        case ElementType::transition:
            style.alignment = Qt::AlignRight;
            break;
        default:
            break;
    }
    return style;
}

PrintLayout::RunFormats::Known& PrintLayout::RunFormats::known(const QTextCharFormat& format) {
    for (Known& known : m_known) {
        if (known.format == format) {
            return known;
        }
    }
    Known& known = m_known.size() < maximumKnown ? m_known.emplace_back() : m_unknown;
    known = Known{format, drawsAsBodyFont(format, m_body), std::nullopt};
    return known;
}

bool PrintLayout::RunFormats::drawsAsBody(const QTextCharFormat& format) {
    return known(format).drawsAsBody;
}

QTextCharFormat PrintLayout::RunFormats::ownCopy(const QTextCharFormat& format) {
    Known& entry = known(format);
    if (!entry.own) {
        QTextCharFormat own;
        const QMap<int, QVariant> properties = format.properties();
        for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
            own.setProperty(it.key(), it.value());
        }
        entry.own = own;
    }
    return *entry.own;
}

PrintLayout::ParagraphText PrintLayout::paragraphText(const AttributedText& text, TextRange range,
                                                      RunFormats& formats, bool ownFormats) {
    const TextRange content = text.withoutLineFeed(range);
    ParagraphText paragraph;
    paragraph.text = text.substring(content);
    text.enumerateRuns(content, [&](TextRange run, const TextAttributes& attributes) {
        paragraph.formats.append(QTextLayout::FormatRange{int(run.location - content.location),
                                                          int(run.length), attributes});
    });
    // A paragraph in one run of the plain body font (most of a script) is laid out without
    // formats: the same items, glyphs and lines, without resolving a font for every item, and
    // without shaping where shaping would change nothing.
    if (paragraph.formats.size() == 1 && formats.drawsAsBody(paragraph.formats.front().format)) {
        paragraph.formats.clear();
        paragraph.plain = true;
    } else if (ownFormats) {
        // A format shares its properties with its copies, and laying it out writes into them
        // (the hash a layout's format collection files it under), so another thread gets
        // formats made afresh from the same properties (shared among that thread's paragraphs).
        for (QTextLayout::FormatRange& run : paragraph.formats) {
            run.format = formats.ownCopy(run.format);
        }
    }
    return paragraph;
}

std::unique_ptr<QTextLayout> PrintLayout::layParagraph(const AttributedText& text, TextRange range,
                                                       RunFormats& formats,
                                                       const ParagraphStyle& style, double width,
                                                       QPaintDevice* device,
                                                       const BodyFont& bodyFont, double* height) {
    return layParagraph(paragraphText(text, range, formats), style, width, device, bodyFont,
                        height);
}

std::unique_ptr<QTextLayout> PrintLayout::layParagraph(const ParagraphText& paragraph,
                                                       const ParagraphStyle& style, double width,
                                                       QPaintDevice* device,
                                                       const BodyFont& bodyFont, double* height) {
    std::unique_ptr<QTextLayout> layout;
    if (paragraph.plain) {
        layout =
            std::make_unique<QTextLayout>(paragraph.text, bodyFont.fontFor(paragraph.text), device);
    } else {
        layout = std::make_unique<QTextLayout>(paragraph.text, bodyFont.font(), device);
        layout->setFormats(paragraph.formats);
    }
    layout->setTextOption(ParagraphLineBreaker::textOption(style.alignment));
    // Keeps the glyphs shaped while breaking the lines, which drawing the lines uses again; without
    // it the layout lets go of them at the end of the line breaking and every drawn line is shaped
    // a second time.
    layout->setCacheEnabled(true);
    *height = ParagraphLineBreaker::breakLines(*layout, ParagraphLineBreaker::box(style, width));
    return layout;
}

std::size_t PrintLayout::columnParagraphsWithRoom(const AttributedText& text,
                                                  const std::vector<TextRange>& ranges) {
    std::size_t count = ranges.size();
    while (count > 0 &&
           text::trimmedWhitespaceAndNewlines(text.substring(ranges[count - 1])).isEmpty()) {
        --count;
    }
    return count;
}

std::vector<double> PrintLayout::columnLineBottoms(const AttributedText& text,
                                                   const std::vector<TextRange>& ranges) {
    const auto device = ScreenplayFonts::pointDevice();
    const BodyFont bodyFont;
    RunFormats formats(bodyFont.font());
    std::vector<double> bottoms;
    double top = 0;
    const std::size_t withRoom = columnParagraphsWithRoom(text, ranges);
    for (const TextRange& range : std::span(ranges).first(withRoom)) {
        const TextAttributes attributes = text.attributes(range.location);
        const ParagraphStyle style =
            columnParagraphStyle(textattr::elementType(attributes),
                                 textattr::isTrue(attributes, TextAttributeKey::isCentered));
        double height = 0;
        const auto layout = layParagraph(text, range, formats, style, dualColumnWidth, device.get(),
                                         bodyFont, &height);
        for (const double bottom : ParagraphLineBreaker::lineBottoms(*layout, height)) {
            bottoms.push_back(top + bottom);
        }
        top += height;
    }
    return bottoms;
}

std::vector<double> PrintLayout::pairLineBottoms(const std::vector<double>& left,
                                                 const std::vector<double>& right) {
    constexpr double slack = 0.01;
    // Whether `at` lies inside one of the lines that end at `bottoms`.
    const auto cutsALine = [](const std::vector<double>& bottoms, double at) {
        double top = 0;
        for (const double bottom : bottoms) {
            if (at > top + slack && at < bottom - slack) {
                return true;
            }
            top = bottom;
        }
        return false;
    };
    std::vector<double> all(left);
    all.insert(all.end(), right.begin(), right.end());
    std::sort(all.begin(), all.end());
    std::vector<double> out;
    for (const double at : all) {
        if ((out.empty() || at > out.back() + slack) && !cutsALine(left, at) &&
            !cutsALine(right, at)) {
            out.push_back(at);
        }
    }
    return out;
}

// The helper thread of a layout: lays out its share of the paragraphs with fonts of its own, then
// waits, idle, until it is destroyed, so that the font engines it made (which Qt keeps per thread
// and lets go of when the thread ends) outlive the lines laid out with them.
class PrintLayout::Helper {
  public:
    explicit Helper(std::function<void(QPaintDevice*, const BodyFont&)> work)
        : m_thread(QThread::create([this, work = std::move(work)] {
              {
                  const auto device = ScreenplayFonts::pointDevice();
                  const BodyFont bodyFont;
                  work(device.get(), bodyFont);
              }
              std::unique_lock lock(m_mutex);
              m_done = true;
              m_changed.notify_all();
              m_changed.wait(lock, [this] { return m_released; });
          })) {
        m_thread->start();
    }
    // Whether the thread runs (it is not ended before the helper is destroyed): false when it
    // could not be started.
    bool started() const { return m_thread->isRunning(); }
    ~Helper() {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        m_thread->wait();
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Waits until the helper's share is laid out.
    void waitForWork() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_done; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    bool m_released = false;
    std::unique_ptr<QThread> m_thread;
};

// The paragraphs go first (they are declared after the helper), then the helper thread that laid
// out some of them.
PrintLayout::~PrintLayout() = default;

PrintLayout::PrintLayout(const AttributedText& text, Threads threads)
    : m_text(text), m_device(ScreenplayFonts::pointDevice()) {
    const std::vector<TextRange> ranges = paragraphRanges(text);
    const std::size_t count = ranges.size();
    m_paragraphs.resize(count);
    // What every paragraph is laid out in, read from its first character.
    std::vector<ParagraphStyle> styles(count);
    for (std::size_t i = 0; i < count; ++i) {
        Paragraph& paragraph = m_paragraphs[i];
        paragraph.range = ranges[i];
        paragraph.attributes = text.attributes(ranges[i].location);
        paragraph.type = textattr::elementType(paragraph.attributes);
        paragraph.column = columnOf(paragraph.attributes);
        const bool centered = textattr::isTrue(paragraph.attributes, TextAttributeKey::isCentered);
        styles[i] = paragraph.column == 0 ? paragraphStyle(paragraph.type, centered)
                                          : columnParagraphStyle(paragraph.type, centered);
    }
    const auto widthOf = [&](std::size_t i) {
        return m_paragraphs[i].column == 0 ? columnWidth : dualColumnWidth;
    };

    RunFormats formats(m_bodyFont.font());
    // The helper takes the paragraphs from `split` on: about half the characters, less its start.
    std::size_t split = count;
    const qsizetype characters = count == 0 ? 0 : ranges.back().end();
    if (threads == Threads::two && characters >= helperMinimumCharacters) {
        const qsizetype first = (characters + helperStartCharacters) / 2;
        split =
            std::size_t(std::partition_point(ranges.begin(), ranges.end(),
                                             [&](const TextRange& r) { return r.end() <= first; }) -
                        ranges.begin());
    }
    if (split < count) {
        std::vector<ParagraphText> shared;
        shared.reserve(count - split);
        for (std::size_t i = split; i < count; ++i) {
            shared.push_back(paragraphText(text, ranges[i], formats, true));
        }
        m_helper =
            std::make_unique<Helper>([this, split, widthOf, &styles, shared = std::move(shared)](
                                         QPaintDevice* device, const BodyFont& bodyFont) {
                for (std::size_t i = split; i < m_paragraphs.size(); ++i) {
                    Paragraph& paragraph = m_paragraphs[i];
                    paragraph.layout = layParagraph(shared[i - split], styles[i], widthOf(i),
                                                    device, bodyFont, &paragraph.height);
                }
            });
        if (!m_helper->started()) {
            m_helper.reset();
            split = count;
        }
    }
    for (std::size_t i = 0; i < split; ++i) {
        Paragraph& paragraph = m_paragraphs[i];
        paragraph.layout = layParagraph(text, ranges[i], formats, styles[i], widthOf(i),
                                        m_device.get(), m_bodyFont, &paragraph.height);
    }
    if (m_helper) {
        m_helper->waitForWork();
    }

    // The blank paragraphs at the foot of a pair's column take no room in it.
    for (std::size_t first = 0; first < count;) {
        const int column = m_paragraphs[first].column;
        std::size_t end = first + 1;
        while (end < count && m_paragraphs[end].column == column) {
            ++end;
        }
        if (column != 0) {
            const std::vector<TextRange> run(ranges.begin() + std::ptrdiff_t(first),
                                             ranges.begin() + std::ptrdiff_t(end));
            for (std::size_t k = first + columnParagraphsWithRoom(text, run); k < end; ++k) {
                m_paragraphs[k].height = 0;
            }
        }
        first = end;
    }

    // The paragraphs one under the other, the pairs' columns side by side.
    double y = 0;
    double columnY[3] = {0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        Paragraph& paragraph = m_paragraphs[i];
        const bool inPair = paragraph.column == 1 || paragraph.column == 2;
        const bool startsPair =
            inPair && (i == 0 || m_paragraphs[i - 1].column == 0 ||
                       (paragraph.column == 1 && m_paragraphs[i - 1].column == 2));
        if (startsPair) {
            // A new pair: both columns start at the foot of what came before.
            columnY[1] = columnY[2] = y;
            m_units.push_back(Unit{i, i, y, 0});
        } else if (!inPair) {
            m_units.push_back(Unit{i, i, y, 0});
        }
        Unit& unit = m_units.back();
        unit.last = i;
        paragraph.unit = m_units.size() - 1;
        if (inPair) {
            paragraph.x = paragraph.column == 2 ? dualColumnWidth : 0;
            paragraph.y = columnY[paragraph.column];
            columnY[paragraph.column] += paragraph.height;
            unit.height = std::max(columnY[1], columnY[2]) - unit.y;
            y = unit.y + unit.height;
        } else {
            paragraph.y = y;
            unit.height = paragraph.height;
            y += paragraph.height;
        }
    }
    m_height = y;
}

std::vector<ParagraphMeasurement::Sentence> PrintLayout::sentences(const AttributedText& text,
                                                                   TextRange range, double height,
                                                                   const BodyFont& bodyFont) {
    if (range.length <= 0 || !(height >= sentenceCutMinimumHeight)) {
        return {};
    }
    const TextAttributes attributes = text.attributes(range.location);
    if (textattr::elementType(attributes) != ElementType::dialogue) {
        return {};
    }
    const TextRange content = text.withoutLineFeed(range);
    const QString string = text.substring(content);
    // Each sentence from its start to its last character before white space.
    std::vector<ParagraphMeasurement::Sentence> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, string);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0 && start < string.size();
         next = finder.toNextBoundary()) {
        qsizetype end = next;
        while (end > start && string.at(end - 1).isSpace()) {
            --end;
        }
        if (end > start) {
            if (out.size() == maximumSentences) {
                out.back().end = end;  // the rest counts as the last sentence told apart
            } else {
                out.push_back(ParagraphMeasurement::Sentence{start, end, {}, {}});
            }
        }
        start = next;
    }
    if (out.size() < 2) {
        return {};
    }
    const ParagraphStyle style = paragraphStyle(
        ElementType::dialogue, textattr::isTrue(attributes, TextAttributeKey::isCentered));
    RunFormats formats(bodyFont.font());
    for (ParagraphMeasurement::Sentence& sentence : out) {
        const TextRange rest{content.location + sentence.start, content.length - sentence.start};
        double restHeight = 0;
        const std::unique_ptr<QTextLayout> layout = layParagraph(
            text, rest, formats, style, columnWidth, bodyFont.device(), bodyFont, &restHeight);
        sentence.lineBottoms = ParagraphLineBreaker::lineBottoms(*layout, restHeight);
        for (int i = 0; i < layout->lineCount(); ++i) {
            sentence.lineStarts.push_back(sentence.start + layout->lineAt(i).textStart());
        }
    }
    return out;
}

std::vector<ParagraphMeasurement> PrintLayout::measurements(
    bool withCharacterNames, std::vector<std::size_t>* firstParagraphs) const {
    std::vector<ParagraphMeasurement> out;
    out.reserve(m_units.size());
    for (const Unit& unit : m_units) {
        const Paragraph& first = m_paragraphs[unit.first];
        qsizetype length = 0;
        for (std::size_t i = unit.first; i <= unit.last; ++i) {
            length += m_paragraphs[i].range.length;
        }
        if (length == 0) {
            continue;
        }
        ParagraphMeasurement measurement;
        measurement.yStart = unit.y;
        measurement.height = unit.height;
        measurement.elementType = first.column != 0 ? ElementType::action : first.type;
        measurement.blank = first.column == 0 && first.type != ElementType::pageBreak &&
                            text::trimmedWhitespaceAndNewlines(first.layout->text()).isEmpty();
        if (first.column == 0) {
            measurement.lineBottoms = ParagraphLineBreaker::lineBottoms(*first.layout, unit.height);
            measurement.sentences = sentences(m_text, first.range, unit.height, m_bodyFont);
        } else {
            std::vector<double> columns[2];
            for (std::size_t i = unit.first; i <= unit.last; ++i) {
                const Paragraph& paragraph = m_paragraphs[i];
                if (paragraph.height <= 0) {
                    continue;  // a blank paragraph at the foot of its column
                }
                for (const double bottom :
                     ParagraphLineBreaker::lineBottoms(*paragraph.layout, paragraph.height)) {
                    columns[paragraph.column == 2 ? 1 : 0].push_back(paragraph.y - unit.y + bottom);
                }
            }
            measurement.lineBottoms = pairLineBottoms(columns[0], columns[1]);
        }
        if (withCharacterNames && first.column == 0 && first.type == ElementType::character) {
            const QTextLayout& layout = *first.layout;
            measurement.characterName =
                cueNameText(layout.text(),
                            textattr::isTrue(first.attributes, TextAttributeKey::forceMarkerChar));
        }
        out.push_back(measurement);
        if (firstParagraphs) {
            firstParagraphs->push_back(unit.first);
        }
    }
    return out;
}

}  // namespace vivevod
