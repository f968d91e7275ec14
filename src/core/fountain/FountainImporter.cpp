#include "fountain/FountainImporter.h"

#include "system/BoundedFileRead.h"

#include <QFile>
#include <QStringDecoder>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace vivevod {

// ---------------------------------------------------------------------------------------------
// Line rules

namespace {

using namespace fountaintext;

// Blanks off both ends, without a copy.
QStringView trimmedView(QStringView text) {
    return text::trimmedViewBy(text, [](char16_t c) { return isBlank(c); });
}

// firstCharacterIs, with another first character (the common case) turned away inline.
bool opensWith(QStringView t, char16_t c) {
    if (t.isEmpty() || t[0].unicode() != c) {
        return false;
    }
    // Nothing below the combining marks continues a cluster.
    return t.size() == 1 || t[1].unicode() < 0x0300 || firstCharacterIs(t, c);
}

// A line as the rules read it: blanks off both ends, and carriage returns at the line's end
// (among its trailing blanks) dropped. CR LF line ends, a lone CR before a line feed and a CR
// at the end of the file therefore all read as the plain line, and so does whatever the writer
// writes for a text that ends in CR.
QStringView lineText(QStringView line) {
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == u'\r' || isBlank(line[end - 1].unicode()))) {
        --end;
    }
    return trimmedView(line.first(end));
}

// White space and newlines off both ends, without a copy.
QStringView trimmedWhitespaceView(QStringView text) {
    return text::trimmedViewBy(text, [](char16_t c) { return isWhitespaceOrNewline(c); });
}

// Makes the QStrings of the elements. A whole file's texts are laid out one after another in
// shared blocks, each followed by a null character as the text of every QString is, so that a
// file of thousands of lines costs a few allocations instead of one per element. A text that is
// changed later is first copied out of its block (every QString in a block shares it), and a
// block is freed with the last text in it. A single line's texts are plain copies.
class ElementTexts {
  public:
    // Plain copies.
    ElementTexts() = default;
    // Shared blocks for texts that need at most `expected` characters in all, null characters
    // included: a small file takes one block of about its size, and no block is made too small
    // for the texts still to come.
    explicit ElementTexts(qsizetype expected) : shared_(true), expected_(expected) {}
    ~ElementTexts() { settleBlock(); }
    ElementTexts(const ElementTexts&) = delete;
    ElementTexts& operator=(const ElementTexts&) = delete;

    QString copy(QStringView text) {
        if (!shared_ || text.isEmpty()) {
            return text.toString();
        }
        const qsizetype need = text.size() + 1;
        if (room_ < need || handedOut_ == prepaid_) {
            startBlock(need);
        }
        char16_t* const at = next_;
        std::copy_n(text.utf16(), text.size(), at);
        at[text.size()] = u'\0';
        next_ += need;
        room_ -= need;
        expected_ -= need;
        ++handedOut_;
        // The text's reference to the block was taken in advance.
        return QString(QString::DataPointer(header_, at, text.size()));
    }

  private:
    // Characters in a block: a text kept long after the others keeps no more than this alive.
    static constexpr qsizetype maximumBlock = 16 * 1024;

    // Every text holds a reference to its block. They are taken in advance, as many as the block
    // can hold texts (each takes two characters at least), and those left over are given back
    // when the block is done: two atomic operations a block instead of one a text. The count
    // never falls to zero early, so a text dropped meanwhile cannot free the block.
    void startBlock(qsizetype need) {
        settleBlock();
        const qsizetype size = std::max(need, std::min(expected_, maximumBlock));
        block_ = QString(size, Qt::Uninitialized);
        header_ = block_.data_ptr().d_ptr();
        next_ = block_.data_ptr().data();
        room_ = size;
        prepaid_ = int(std::min(size / 2, maximumBlock));
        handedOut_ = 0;
        header_->ref_.fetchAndAddRelaxed(prepaid_);
    }

    void settleBlock() {
        if (header_ != nullptr) {
            header_->ref_.fetchAndSubOrdered(prepaid_ - handedOut_);
        }
    }

    bool shared_ = false;
    qsizetype expected_ = 0;
    // The block being filled, kept alive by `block_` until it is done.
    QString block_;
    QTypedArrayData<char16_t>* header_ = nullptr;
    char16_t* next_ = nullptr;
    qsizetype room_ = 0;
    int prepaid_ = 0;
    int handedOut_ = 0;
};

// "^(?:[A-Z]\.)+$": initials such as "J.R.".
bool isInitials(QStringView word) {
    if (word.isEmpty() || word.size() % 2 != 0) {
        return false;
    }
    for (qsizetype i = 0; i < word.size(); i += 2) {
        const char16_t letter = word[i].unicode();
        if (letter < u'A' || letter > u'Z' || word[i + 1] != u'.') {
            return false;
        }
    }
    return true;
}

struct Heading {
    QStringView text;
    // None when the heading has no forced number.
    std::optional<QStringView> sceneNumber;
    // Forced with "." rather than a heading by its prefix.
    bool forced = false;
};

// The heading with its forced number split off, when the text ends in one.
Heading splitSceneNumber(QStringView text) {
    if (const std::optional<SceneNumberMatch> match = findSceneNumber(text)) {
        return {trimmedView(text.first(match->start)), match->number};
    }
    return {text, std::nullopt};
}

// A forced heading: "." and not "..".
bool isForcedHeading(QStringView t) {
    return opensWith(t, u'.') && (t.size() == 1 || t[1] != u'.');
}

// A natural heading (INT., EXT. and the like).
bool isNaturalHeading(QStringView t) {
    if (t.isEmpty()) {
        return false;
    }
    // Every natural heading starts with O, I or E (in either case); other ASCII letters and
    // marks are turned away before the scan.
    switch (t[0].unicode()) {
        case u'O':
        case u'o':
        case u'I':
        case u'i':
        case u'E':
        case u'e':
            break;
        default:
            if (t[0].unicode() < 0x80) {
                return false;
            }
    }
    return startsNaturalHeading(t);
}

// Whether headingFor() reads the line as a heading, without building it.
bool isHeading(QStringView t) {
    return isForcedHeading(t) || isNaturalHeading(t);
}

// The heading rules: a forced heading (".") or a natural one (INT., EXT. and the like).
std::optional<Heading> headingFor(QStringView t) {
    if (isForcedHeading(t)) {
        // All white space off the body, a carriage return inside the line included, so that a
        // number is split off only where heading text stands before it.
        Heading heading = splitSceneNumber(trimmedWhitespaceView(t.sliced(1)));
        heading.forced = true;
        return heading;
    }
    if (isNaturalHeading(t)) {
        return splitSceneNumber(t);
    }
    return std::nullopt;
}

// Ends in "TO:".
bool endsWithTo(QStringView t) {
    const qsizetype n = t.size();
    return n >= 3 && t[n - 1] == u':' && t[n - 2] == u'O' && t[n - 3] == u'T';
}

// The transition rules: a forced transition (">", unless it reads as centred text) or a line in
// capitals that ends with "TO:".
std::optional<QStringView> transitionFor(QStringView t) {
    if (opensWith(t, u'>')) {
        // A line whose last mark is "<" is centred text or action, never a transition.
        const qsizetype end = lengthWithoutTrailingSpace(t);
        if (end > 1 && t[end - 1] == u'<') {
            return std::nullopt;
        }
        return trimmedView(t.sliced(1));
    }
    // A line that a force marker claims ("!GO TO:", "@ANN TO:", "~ BACK TO:") keeps its kind, and
    // one that starts with the writer's escape is never a transition.
    if (opensWith(t, u'!') || opensWith(t, u'@') || opensWith(t, u'~') || t.startsWith(u'\\')) {
        return std::nullopt;
    }
    // A line that ends in "TO:" holds a letter A to Z; it must be in capitals throughout.
    if (endsWithTo(t) && isUpperCased(t)) {
        return t;
    }
    return std::nullopt;
}

bool passesCueTest(QStringView t) {
    // The cue shape starts with a capital A to Z, and the name keeps the line's first character.
    if (t.isEmpty() || t[0].unicode() < u'A' || t[0].unicode() > u'Z') {
        return false;
    }
    QStringView caretless = t;
    if (caretless.endsWith(u'^')) {
        caretless = trimmedView(caretless.chopped(1));
    }
    const QStringView name = withoutTrailingExtension(caretless);
    // The shape turns most lines away at their first lower-case letter, so it goes first.
    if (!FountainImporter::matchesCueLineShape(name) || !isUpperCased(name)) {
        return false;
    }
    if (name.endsWith(u'.')) {
        // The last word between spaces; the name ends in ".", so it is not empty.
        const QStringView last = name.sliced(name.lastIndexOf(u' ') + 1);
        return isInitials(last) || last == QLatin1String("JR.") || last == QLatin1String("SR.");
    }
    return true;
}

// A cue needs a following line that can be its speech.
bool passesNextLineTest(std::optional<QStringView> next) {
    if (!next) {
        return false;
    }
    const QStringView t = lineText(*next);
    return !t.isEmpty() && !(t[0] == u'=' && isPageBreakLine(t)) && !opensWith(t, u'#') &&
           !opensWith(t, u'>') && !isHeading(t);
}

// Makes `e` the cue of the text and returns the state of its speech.
FountainImporter::SpeechState cue(QStringView text, ScriptElement& e, ElementTexts& texts) {
    const QStringView c = trimmedView(text);
    if (!c.endsWith(u'^')) {
        e.type = ElementType::character;
        e.content = texts.copy(c);
        return {true, false};
    }
    // Every caret at the end is taken as the marker: a name that kept one would be written back
    // with its last caret read as the marker again.
    QStringView name = c;
    while (name.endsWith(u'^')) {
        name = trimmedView(name.chopped(1));
    }
    e.type = ElementType::dualDialogueCharacter;
    e.content = texts.copy(name);
    return {true, true};
}

// The left-hand cue of a dual-dialogue pair: the nearest cue before the right-hand one, past
// its speech and blank lines. `end` is the index of the right-hand cue.
void markLeftHandCue(std::vector<ScriptElement>& elements, std::size_t end) {
    for (auto it = elements.rend() - std::ptrdiff_t(end); it != elements.rend(); ++it) {
        const bool blankAction =
            it->type == ElementType::action && (!it->content || it->content->isEmpty());
        if (it->type == ElementType::dialogue || it->type == ElementType::parenthetical ||
            blankAction) {
            continue;
        }
        if (it->type == ElementType::character) {
            it->nextElementIsDualDialogue = true;
        }
        return;
    }
}

// A first line that opens with one of these marks is a paragraph of the body, not a title-page
// key.
bool startsWithBodyMark(QStringView t) {
    for (const char16_t mark : {u'.', u'!', u'@', u'~', u'>', u'#', u'='}) {
        if (opensWith(t, mark)) {
            return true;
        }
    }
    return false;
}

bool startsWithSpaceOrTab(QStringView line) {
    return !line.isEmpty() && (line[0] == u' ' || line[0] == u'\t');
}

}  // namespace

bool FountainImporter::startsTitlePage(QStringView firstLine,
                                       std::optional<QStringView> secondLine) {
    const QStringView t = lineText(firstLine);
    if (startsWithBodyMark(t) || isHeading(t)) {
        return false;
    }
    // The line as the title page reads it: its leading blanks kept.
    const QStringView line = firstLine.first(t.data() - firstLine.data() + t.size());
    if (isTitleKeyWithValue(line)) {
        return true;
    }
    return isTitleKeyAlone(line) && secondLine && startsWithSpaceOrTab(*secondLine) &&
           !lineText(*secondLine).isEmpty();
}

namespace {

// Makes `e` the element of the given type and content.
void set(ScriptElement& e, ElementType type, std::optional<QString> content) {
    e.type = type;
    e.content = std::move(content);
}

// A line that a force marker made what it is (".", "!", "@", ">", "~") gives an element forced to
// that kind: it keeps it in the editor, whatever its text would be read as there, until the
// writer changes it, as a paragraph whose marker the writer typed does.
void markForced(ScriptElement& e, bool forced) {
    if (forced) {
        e.forced = true;
    }
}

// The speech kinds of the current speaker's side.
ElementType dialogueOf(FountainImporter::SpeechState state) {
    return state.rightHandSpeaker ? ElementType::dualDialogue : ElementType::dialogue;
}

// Whether a line that starts with `c` can be read only by the rules from the transition on: a
// letter A to Z or a to z other than O, I and E is none of the marks of the rules before, and not
// the first letter of a natural heading.
bool startsLetterLine(char16_t c) {
    const char16_t upper = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    return upper >= u'A' && upper <= u'Z' && upper != u'O' && upper != u'I' && upper != u'E';
}

// readBodyLine, writing the line's element into `e` (a default element) where it will stay, and
// returning the state after the line.
FountainImporter::SpeechState readBodyLineInto(QStringView line,
                                               std::optional<QStringView> nextLine,
                                               FountainImporter::SpeechState state,
                                               ScriptElement& e, ElementTexts& texts) {
    const QStringView t = lineText(line);
    const FountainImporter::SpeechState ended{};

    if (t.isEmpty()) {
        set(e, ElementType::action, QString());
        return ended;
    }
    if (!startsLetterLine(t[0].unicode())) {
        if (state.inSpeech && t[0] == u'\\' &&
            (t.size() == 1 || (t[1] != u'*' && t[1] != u'_' && t[1] != u'\\'))) {
            set(e, dialogueOf(state), texts.copy(t.sliced(1)));
            return state;
        }
        if (t[0] == u'=' && isPageBreakLine(t)) {
            set(e, ElementType::pageBreak, std::nullopt);
            return ended;
        }
        if (opensWith(t, u'#')) {
            qsizetype hashes = 0;
            while (hashes < t.size() && t[hashes] == u'#') {
                ++hashes;
            }
            if (hashes <= 6) {
                set(e, ElementType::section, texts.copy(trimmedView(t.sliced(hashes))));
                e.level = hashes;
                return ended;
            }
        }
        if (opensWith(t, u'=')) {
            set(e, ElementType::synopsis, texts.copy(trimmedView(t.sliced(1))));
            return ended;
        }
        if (const std::optional<Heading> heading = headingFor(t)) {
            set(e, ElementType::sceneHeading, texts.copy(heading->text));
            e.sceneNumber = heading->sceneNumber ? texts.copy(*heading->sceneNumber) : QString();
            markForced(e, heading->forced);
            return ended;
        }
        if (t[0] == u'>' && matchesCenter(t)) {
            // Between the ">" and the "<", which white space (a vertical tab, say) may follow.
            const qsizetype less = lengthWithoutTrailingSpace(t) - 1;
            set(e, ElementType::action, texts.copy(trimmedView(t.sliced(1, less - 1))));
            e.isCentered = true;
            return ended;
        }
    }
    if (const std::optional<QStringView> transition = transitionFor(t)) {
        set(e, ElementType::transition, texts.copy(*transition));
        markForced(e, t[0] == u'>');
        return ended;
    }
    if (opensWith(t, u'!')) {
        set(e, ElementType::action, texts.copy(t.sliced(1)));
        markForced(e, true);
        return ended;
    }
    if (opensWith(t, u'@')) {
        const FountainImporter::SpeechState speech = cue(t.sliced(1), e, texts);
        markForced(e, true);
        return speech;
    }
    if (state.inSpeech) {
        if (opensWith(t, u'~')) {
            set(e, ElementType::lyric, texts.copy(trimmedView(t.sliced(1))));
            markForced(e, true);
            return state;
        }
        if (t.startsWith(u'(') && t.endsWith(u')')) {
            set(e,
                state.rightHandSpeaker ? ElementType::dualDialogueParenthetical
                                       : ElementType::parenthetical,
                texts.copy(t));
            return state;
        }
        set(e, dialogueOf(state), texts.copy(t));
        return state;
    }
    if (passesCueTest(t) && passesNextLineTest(nextLine)) {
        return cue(t, e, texts);
    }
    if (opensWith(t, u'~')) {
        set(e, ElementType::lyric, texts.copy(trimmedView(t.sliced(1))));
        markForced(e, true);
        return state;
    }
    set(e, ElementType::action, texts.copy(t));
    return {false, state.rightHandSpeaker};
}

}  // namespace

FountainImporter::LineReading FountainImporter::readBodyLine(QStringView line,
                                                             std::optional<QStringView> nextLine,
                                                             SpeechState state) {
    LineReading reading;
    ElementTexts copies;
    reading.state = readBodyLineInto(line, nextLine, state, reading.element, copies);
    return reading;
}

FountainImporter::Result FountainImporter::parse(const QString& text) {
    const bool markedText = text.startsWith(QChar(byteOrderMark));
    QStringView source = markedText ? QStringView(text).sliced(1) : QStringView(text);
    LineFeeds feeds = findLineFeeds(source);
    // A text without a "*" holds no boneyard; most scripts have none to remove.
    QString stripped;
    if (feeds.hasAsterisk) {
        stripped = strippingBoneyard(markedText ? source.toString() : text);
        // A removal always shortens the text.
        if (stripped.size() != source.size()) {
            source = stripped;
            feeds = findLineFeeds(source);
        }
    }
    const std::vector<qsizetype>& ends = feeds.at;
    // A line feed ends its line: one at the very end opens no empty line after it.
    const bool finalLineFeed = !ends.empty() && ends.back() == source.size() - 1;
    const std::size_t count = ends.size() + (finalLineFeed ? 0 : 1);
    const auto lineAt = [&](std::size_t i) {
        const qsizetype begin = i == 0 ? 0 : ends[i - 1] + 1;
        const qsizetype end = i < ends.size() ? ends[i] : source.size();
        return source.sliced(begin, end - begin);
    };
    const auto lineAfter = [&](std::size_t i) -> std::optional<QStringView> {
        return i + 1 < count ? std::optional<QStringView>(lineAt(i + 1)) : std::nullopt;
    };

    std::size_t first = 0;
    while (first < count && lineText(lineAt(first)).isEmpty()) {
        ++first;
    }

    Result result;
    std::size_t body = first;
    if (first < count && startsTitlePage(lineAt(first), lineAfter(first))) {
        // The value that indented lines continue; appended to, never rebuilt.
        QString* value = nullptr;
        std::size_t i = first;
        body = count;
        for (; i < count; ++i) {
            const QStringView line = lineAt(i);
            const QStringView t = lineText(line);
            if (t.isEmpty()) {
                body = i + 1;
                break;
            }
            if (startsWithSpaceOrTab(line) && value != nullptr) {
                if (!value->isEmpty()) {
                    value->append(u'\n');
                }
                value->append(t);
                continue;
            }
            const qsizetype colon = line.indexOf(u':');
            if (colon < 0) {
                body = i;
                break;
            }
            const QString key = lowerCased(trimmedView(line.first(colon)));
            if (key.isEmpty()) {
                value = nullptr;
                continue;
            }
            value = &result.metadata[key];
            *value = lineText(line.sliced(colon + 1)).toString();
        }
    }

    // A line's texts and their null characters take no more than its length plus one.
    ElementTexts texts(source.size() + qsizetype(count));
    SpeechState state;
    // Copies of an empty element: value-initialising each one would clear all of its bytes.
    result.elements.assign(count - body, ScriptElement());
    for (std::size_t i = body; i < count; ++i) {
        ScriptElement& e = result.elements[i - body];
        state = readBodyLineInto(lineAt(i), lineAfter(i), state, e, texts);
        if (e.type == ElementType::dualDialogueCharacter) {
            markLeftHandCue(result.elements, i - body);
        }
    }
    return result;
}

std::expected<FountainImporter::Result, FountainImporter::ImportError> FountainImporter::importFile(
    const QString& at) {
    QFile file(at);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(ImportError::unreadable);
    }
    // One byte past the size limit at most, so that devices without a size are bounded too; a
    // file with more lines than the reader lists is refused where it shows that, not read to its
    // end.
    qint64 lineFeeds = 0;
    const auto read = readBounded(file, maximumFileBytes, [&](QByteArrayView block) {
        lineFeeds += block.count('\n');
        return lineFeeds <= maximumLineFeeds;
    });
    if (!read) {
        return std::unexpected(read.error() == BoundedReadFailure::stopped
                                   ? ImportError::tooLarge
                                   : ImportError::unreadable);
    }
    const QByteArray& bytes = *read;
    if (bytes.size() > maximumFileBytes) {
        return std::unexpected(ImportError::tooLarge);
    }
    // Stateless: an incomplete sequence at the end is an error, not input kept for later. A
    // leading byte order mark is kept for parse(), which takes the file's one mark off: dropped
    // here as well, a second mark (the text's own first character) would go with it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::unexpected(ImportError::notText);
    }
    return parse(text);
}

}  // namespace vivevod
