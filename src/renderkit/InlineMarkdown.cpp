/*
 * Parses inline Markdown into a StyledText in one left-to-right scan followed by a pass that
 * assigns attributes. The scan splits the text into nodes in reading order, and delimiter runs,
 * brackets and links refer to these by index; nodes are emptied or trimmed but not removed, so the
 * indices hold. Emphasis is resolved for the content of a link or image when its bracket closes,
 * and for the rest at the end of the scan. Markup that finds no partner keeps its characters and
 * comes out as plain text.
 */
#include "renderkit/InlineMarkdown.h"

#include <QChar>

#include <array>
#include <optional>
#include <vector>

namespace vivevod {
namespace {

using Attributes = StyledText::Attributes;

bool isAsciiPunctuation(char32_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// The space separator category includes the no-break space, so that too counts as white space
// beside a delimiter run.
bool isUnicodeWhitespace(char32_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' ||
           QChar::category(c) == QChar::Separator_Space;
}

// Symbols count as well as punctuation proper, so a currency sign next to a delimiter run affects
// its flanking just as a full stop does.
bool isUnicodePunctuation(char32_t c) {
    if (isAsciiPunctuation(c)) {
        return true;
    }
    switch (QChar::category(c)) {
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
        case QChar::Symbol_Math:
        case QChar::Symbol_Currency:
        case QChar::Symbol_Modifier:
        case QChar::Symbol_Other:
            return true;
        default:
            return false;
    }
}

// A stretch of output text that carries one set of attributes throughout.
struct Node {
    QString text;
    bool code = false;
};

// A run of *, _ or ~ that may open or close emphasis. The runs form a doubly linked list through
// indices into m_delimiters, with -1 for no neighbour. `count` shrinks as pairs use up characters,
// while `originalCount` keeps the full length that the rule of three is tested on.
struct Delimiter {
    int node = 0;
    QChar ch;
    int count = 0;
    int originalCount = 0;
    bool canOpen = false;
    bool canClose = false;
    int previous = -1;
    int next = -1;
};

struct Bracket {
    int node = 0;
    bool image = false;
    int delimiterBottom = -1;  // the last delimiter when the bracket was met
    int linkOrdinal = 0;       // position among link (not image) openers
};

struct Span {
    int firstNode = 0;  // inclusive
    int endNode = 0;    // exclusive
    QString link;
};

// Names are matched with their case, and a name that is not listed stays in the text as written.
const std::array<std::pair<const char*, char16_t>, 20> namedEntities{{
    {"amp", u'&'},        {"lt", u'<'},         {"gt", u'>'},         {"quot", u'"'},
    {"apos", u'\''},      {"nbsp", u'\u00A0'},  {"copy", u'\u00A9'},  {"reg", u'\u00AE'},
    {"trade", u'\u2122'}, {"mdash", u'\u2014'}, {"ndash", u'\u2013'}, {"hellip", u'\u2026'},
    {"lsquo", u'\u2018'}, {"rsquo", u'\u2019'}, {"ldquo", u'\u201C'}, {"rdquo", u'\u201D'},
    {"laquo", u'\u00AB'}, {"raquo", u'\u00BB'}, {"sect", u'\u00A7'},  {"para", u'\u00B6'},
}};

// Serves for one run() only, since the position and lists are not reset. Each handler called from
// the loop moves m_i forward by at least one character, which is what makes the loop end.
class Parser {
  public:
    explicit Parser(const QString& text) : m_s(text), m_n(text.size()) {}

    StyledText run() {
        while (m_i < m_n) {
            const QChar c = m_s[m_i];
            switch (c.unicode()) {
                case '\\':
                    backslash();
                    break;
                case '`':
                    codeSpan();
                    break;
                case '*':
                case '_':
                case '~':
                    delimiterRun(c);
                    break;
                case '[':
                    openBracket(false, 1);
                    break;
                case '!':
                    if (m_i + 1 < m_n && m_s[m_i + 1] == u'[') {
                        openBracket(true, 2);
                    } else {
                        literal(1);
                    }
                    break;
                case ']':
                    closeBracket();
                    break;
                case '<':
                    autolink();
                    break;
                case '&':
                    entity();
                    break;
                default:
                    literal(1);
                    break;
            }
        }
        // build() reads nodes only, so text still in the buffer has to become one first. The -1
        // then resolves the delimiters that remain on the whole list.
        flush();
        processEmphasis(-1);
        return build();
    }

  private:
    // The start of the text reads as a line break, and so does its end in codePointAt(), so a run
    // at either edge is treated as standing beside white space. Surrogate pairs are joined because
    // the category lookup needs the full code point.
    char32_t codePointBefore(qsizetype at) const {
        if (at <= 0) {
            return '\n';
        }
        const QChar low = m_s[at - 1];
        if (low.isLowSurrogate() && at >= 2 && m_s[at - 2].isHighSurrogate()) {
            return QChar::surrogateToUcs4(m_s[at - 2], low);
        }
        return low.unicode();
    }

    char32_t codePointAt(qsizetype at) const {
        if (at >= m_n) {
            return '\n';
        }
        const QChar high = m_s[at];
        if (high.isHighSurrogate() && at + 1 < m_n && m_s[at + 1].isLowSurrogate()) {
            return QChar::surrogateToUcs4(high, m_s[at + 1]);
        }
        return high.unicode();
    }

    // Plain characters gather in the buffer, so a stretch of ordinary text becomes one node
    // instead of one for each character.
    void literal(qsizetype length) {
        m_buffer += QStringView(m_s).mid(m_i, length);
        m_i += length;
    }

    void flush() {
        if (!m_buffer.isEmpty()) {
            m_nodes.push_back(Node{m_buffer, false});
            m_buffer.clear();
        }
    }

    // Flushing first keeps the nodes in reading order: the buffered text comes before the new
    // node.
    int pushNode(const QString& text, bool code = false) {
        flush();
        m_nodes.push_back(Node{text, code});
        return int(m_nodes.size()) - 1;
    }

    void backslash() {
        if (m_i + 1 < m_n) {
            const QChar next = m_s[m_i + 1];
            // The escaped character goes straight to the buffer and so is not seen as markup.
            // Before a letter or at the end of the text, the backslash itself is kept.
            if (next.unicode() < 0x80 && isAsciiPunctuation(next.unicode())) {
                m_buffer += next;
                m_i += 2;
                return;
            }
            if (next == u'\n') {  // a hard line break; the line break itself is kept
                m_buffer += u'\n';
                m_i += 2;
                return;
            }
        }
        literal(1);
    }

    qsizetype runLength(qsizetype at, QChar c) const {
        qsizetype end = at;
        while (end < m_n && m_s[end] == c) {
            ++end;
        }
        return end - at;
    }

    // With ``a`b`` the opening run is 2 long, the single backtick inside is passed over, and the
    // content is a`b. Without a closing run the whole opening run becomes text, so its tail is not
    // tried again as a shorter opener.
    void codeSpan() {
        const qsizetype open = runLength(m_i, u'`');
        // The closing run must have exactly the opening length.
        qsizetype search = m_i + open;
        while (search < m_n) {
            const qsizetype next = m_s.indexOf(u'`', search);
            if (next < 0) {
                break;
            }
            const qsizetype length = runLength(next, u'`');
            if (length == open) {
                QString content = m_s.mid(m_i + open, next - (m_i + open));
                // Done before the edge test, so a line break at the edge can be stripped as a
                // space. One space goes from each side, which lets content begin or end with a
                // backtick; content of white space alone is kept whole.
                content.replace(u'\n', u' ');
                if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' &&
                    content.trimmed().size() > 0) {
                    content = content.mid(1, content.size() - 2);
                }
                pushNode(content, true);
                m_i = next + length;
                return;
            }
            search = next + length;
        }
        literal(open);
    }

    void delimiterRun(QChar c) {
        const qsizetype length = runLength(m_i, c);
        if (c == u'~' && length > 2) {
            literal(length);
            return;
        }
        const char32_t before = codePointBefore(m_i);
        const char32_t after = codePointAt(m_i + length);
        // A left-flanking run leans on the text after it and may open; a right-flanking run leans
        // on the text before it and may close. A run between two letters is both.
        const bool leftFlanking = !isUnicodeWhitespace(after) &&
                                  (!isUnicodePunctuation(after) || isUnicodeWhitespace(before) ||
                                   isUnicodePunctuation(before));
        const bool rightFlanking = !isUnicodeWhitespace(before) &&
                                   (!isUnicodePunctuation(before) || isUnicodeWhitespace(after) ||
                                    isUnicodePunctuation(after));
        bool canOpen = leftFlanking;
        bool canClose = rightFlanking;
        // An underscore inside a word does neither: in snake_case the run flanks both ways with no
        // punctuation beside it, so both flags become false.
        if (c == u'_') {
            canOpen = leftFlanking && (!rightFlanking || isUnicodePunctuation(before));
            canClose = rightFlanking && (!leftFlanking || isUnicodePunctuation(after));
        }
        // The node holds the marker characters themselves, and pairing trims them later. Whatever
        // stays unpaired therefore shows as typed.
        const int node = pushNode(m_s.mid(m_i, length));
        m_i += length;
        if (!canOpen && !canClose) {
            return;
        }
        Delimiter d;
        d.node = node;
        d.ch = c;
        d.count = d.originalCount = int(length);
        d.canOpen = canOpen;
        d.canClose = canClose;
        d.previous = m_last;
        m_delimiters.push_back(d);
        const int index = int(m_delimiters.size()) - 1;
        if (m_last >= 0) {
            m_delimiters[std::size_t(m_last)].next = index;
        }
        m_last = index;
    }

    // Unlinks the entry but leaves it in the vector, so other indices stay valid, and leaves its
    // node's text alone. Its own links are reset, so a caller that goes on from it must read
    // `next` beforehand.
    void removeDelimiter(int index) {
        Delimiter& d = m_delimiters[std::size_t(index)];
        if (d.previous >= 0) {
            m_delimiters[std::size_t(d.previous)].next = d.next;
        }
        if (d.next >= 0) {
            m_delimiters[std::size_t(d.next)].previous = d.previous;
        } else {
            m_last = d.previous;
        }
        d.previous = d.next = -1;
    }

    static int charIndex(QChar c) { return c == u'*' ? 0 : c == u'_' ? 1 : 2; }

    // CommonMark's "process emphasis" over the delimiters above `stackBottom`.
    void processEmphasis(int stackBottom) {
        // Lower limits for the opener search, by marker character, by whether the closer can also
        // open, and by its original length modulo 3. A failed search raises the limit, which
        // spares later closers of the same kind from walking the same openers again.
        int bottoms[3][2][3];
        for (auto& byChar : bottoms) {
            for (auto& byOpen : byChar) {
                for (int& b : byOpen) {
                    b = stackBottom;
                }
            }
        }
        // The first delimiter above the bottom.
        int closer = -1;
        for (int d = m_last; d >= 0 && d != stackBottom;
             d = m_delimiters[std::size_t(d)].previous) {
            closer = d;
        }
        while (closer >= 0) {
            // References into m_delimiters stay valid through the loop, as removal only unlinks
            // and nothing is appended.
            Delimiter& c = m_delimiters[std::size_t(closer)];
            if (!c.canClose) {
                closer = c.next;
                continue;
            }
            int& bottom = bottoms[charIndex(c.ch)][c.canOpen ? 1 : 0][c.originalCount % 3];
            int opener = c.previous;
            bool found = false;
            while (opener >= 0 && opener != stackBottom && opener != bottom) {
                const Delimiter& o = m_delimiters[std::size_t(opener)];
                if (o.ch == c.ch && o.canOpen) {
                    if (c.ch == u'~') {
                        // Tildes pair only at equal length, so ~ does not close ~~.
                        found = o.count == c.count;
                    } else {
                        // The rule of three: when either run could both open and close, lengths
                        // that add up to a multiple of 3 do not pair unless both are multiples
                        // themselves. In *foo**bar* the middle run fails against the first star (1
                        // + 2 = 3) and the last star fails against the middle one, then pairs with
                        // the first (1 + 1 = 2), which emphasises foo**bar.
                        const bool oddMatch =
                            (c.canOpen || o.canClose) &&
                            (o.originalCount + c.originalCount) % 3 == 0 &&
                            !(o.originalCount % 3 == 0 && c.originalCount % 3 == 0);
                        found = !oddMatch;
                    }
                    if (found) {
                        break;
                    }
                }
                opener = o.previous;
            }
            if (!found) {
                bottom = c.previous;
                const int next = c.next;
                // A run that can also open stays on the list for a later closer; one that can only
                // close has no further use.
                if (!c.canOpen) {
                    removeDelimiter(closer);
                }
                closer = next;
                continue;
            }
            Delimiter& o = m_delimiters[std::size_t(opener)];
            int use = 0;
            Mark mark = Mark::strikethrough;
            if (c.ch == u'~') {
                use = c.count;
            } else {
                // At most two characters are used per round. For ***a*** the first round takes two
                // from each side as strong, and the same closer comes round again with one left
                // for emphasis.
                use = (c.count >= 2 && o.count >= 2) ? 2 : 1;
                mark = use == 2 ? Mark::strong : Mark::emphasis;
            }
            o.count -= use;
            c.count -= use;
            // Characters go from the inner sides, the end of the opener and the start of the
            // closer, so leftovers remain outside the marked range.
            m_nodes[std::size_t(o.node)].text.chop(use);
            m_nodes[std::size_t(c.node)].text.remove(0, use);
            addMark(mark, o.node + 1, c.node);
            // Delimiters between the pair can no longer match anything.
            while (o.next != closer) {
                removeDelimiter(o.next);
            }
            if (o.count == 0) {
                removeDelimiter(opener);
            }
            // A closer with characters left is kept as the current one and looks for another
            // opener.
            if (c.count == 0) {
                const int next = c.next;
                removeDelimiter(closer);
                closer = next;
            }
        }
        // Unlinks what is left above the bottom, so that a delimiter after a link cannot pair with
        // one inside it.
        while (m_last >= 0 && m_last != stackBottom) {
            removeDelimiter(m_last);
        }
    }

    void openBracket(bool image, qsizetype length) {
        const int node = pushNode(m_s.mid(m_i, length));
        m_i += length;
        // Link openers are numbered in order of appearance, which lets closeBracket() disable all
        // earlier ones with a single limit. Images take no number.
        m_brackets.push_back(Bracket{node, image, m_last, image ? -1 : m_linkOpeners++});
    }

    void closeBracket() {
        if (m_brackets.empty()) {
            literal(1);
            return;
        }
        // The opener is popped even when no link follows; its node then keeps the bracket as text.
        const Bracket opener = m_brackets.back();
        m_brackets.pop_back();
        // In [a [b](u) c](v) the openers are numbered 0 and 1. Once the inner link closes, the
        // limit is 2, so the outer opener is spent and its closing bracket becomes text. Image
        // openers are exempt.
        const bool active = opener.image || opener.linkOrdinal >= m_inactiveLinkOpenersBelow;
        std::optional<std::pair<QString, qsizetype>> destination;
        if (active) {
            destination = inlineLinkDestination(m_i + 1);
        }
        if (!destination) {
            literal(1);
            return;
        }
        // The buffered end of the label must be a node before the end index is taken, or it would
        // fall outside the link.
        flush();
        processEmphasis(opener.delimiterBottom);
        // Drops the bracket from the output while the node stays in place, which keeps later
        // indices right.
        m_nodes[std::size_t(opener.node)].text.clear();
        const int end = int(m_nodes.size());
        // For an image only the description remains as text; its destination serves just to find
        // where the construct ends.
        if (!opener.image) {
            m_links.push_back(Span{opener.node + 1, end, destination->first});
            // No link inside a link: every earlier link opener is spent.
            m_inactiveLinkOpenersBelow = m_linkOpeners;
        }
        m_i = destination->second;
    }

    // Passes at most one line break, so a blank line inside the parentheses makes the link fail.
    void skipSpaces(qsizetype& at) const {
        bool sawLineBreak = false;
        while (at < m_n &&
               (m_s[at] == u' ' || m_s[at] == u'\t' || (m_s[at] == u'\n' && !sawLineBreak))) {
            sawLineBreak = sawLineBreak || m_s[at] == u'\n';
            ++at;
        }
    }

    // "(destination "title")" at `at`: the unescaped destination and the position after ")".
    std::optional<std::pair<QString, qsizetype>> inlineLinkDestination(qsizetype at) const {
        if (at >= m_n || m_s[at] != u'(') {
            return std::nullopt;
        }
        ++at;
        skipSpaces(at);
        QString destination;
        // The angle form may hold spaces and unbalanced parentheses; a line break or a second <
        // makes the link fail.
        if (at < m_n && m_s[at] == u'<') {
            ++at;
            while (at < m_n && m_s[at] != u'>') {
                if (m_s[at] == u'\n' || m_s[at] == u'<') {
                    return std::nullopt;
                }
                if (m_s[at] == u'\\' && at + 1 < m_n && isAsciiPunctuation(m_s[at + 1].unicode())) {
                    ++at;
                }
                destination += m_s[at++];
            }
            if (at >= m_n) {
                return std::nullopt;
            }
            ++at;
        } else {
            // Parentheses must balance: in (a(b)) the inner pair takes the depth to 1 and back to
            // 0, and the next ) at depth 0 ends the destination a(b). Nesting beyond 32 levels is
            // refused.
            int depth = 0;
            while (at < m_n) {
                const QChar c = m_s[at];
                if (c.unicode() <= 0x20 || c.unicode() == 0x7F) {
                    break;
                }
                if (c == u'\\' && at + 1 < m_n && isAsciiPunctuation(m_s[at + 1].unicode())) {
                    destination += m_s[at + 1];
                    at += 2;
                    continue;
                }
                if (c == u'(') {
                    if (++depth > 32) {
                        return std::nullopt;
                    }
                } else if (c == u')') {
                    if (depth == 0) {
                        break;
                    }
                    --depth;
                }
                destination += c;
                ++at;
            }
            if (depth != 0) {
                return std::nullopt;
            }
        }
        const qsizetype beforeTitle = at;
        skipSpaces(at);
        // A title needs white space before it. It is checked for a proper end and then discarded,
        // and a backslash keeps an escaped closing quote from ending it.
        if (at < m_n && at > beforeTitle &&
            (m_s[at] == u'"' || m_s[at] == u'\'' || m_s[at] == u'(')) {
            const QChar close = m_s[at] == u'(' ? QChar(u')') : m_s[at];
            ++at;
            while (at < m_n && m_s[at] != close) {
                if (m_s[at] == u'\\' && at + 1 < m_n) {
                    ++at;
                }
                ++at;
            }
            if (at >= m_n) {
                return std::nullopt;
            }
            ++at;
            skipSpaces(at);
        }
        if (at >= m_n || m_s[at] != u')') {
            return std::nullopt;
        }
        return std::make_pair(destination, at + 1);
    }

    void autolink() {
        qsizetype end = m_i + 1;
        // URI: a scheme of 2 to 32 characters, ":", then no white space, "<" or ">".
        qsizetype scheme = 0;
        // The count may reach 33, which is how the range test below tells a scheme that is too
        // long from one of exactly 32.
        while (
            end < m_n && scheme <= 32 &&
            ((m_s[end].unicode() < 0x80 && m_s[end].isLetter()) ||
             (scheme > 0 && m_s[end].unicode() < 0x80 &&
              (m_s[end].isDigit() || m_s[end] == u'+' || m_s[end] == u'.' || m_s[end] == u'-')))) {
            ++scheme;
            ++end;
        }
        if (scheme >= 2 && scheme <= 32 && end < m_n && m_s[end] == u':') {
            ++end;
            while (end < m_n && m_s[end].unicode() > 0x20 && m_s[end] != u'<' && m_s[end] != u'>') {
                ++end;
            }
            if (end < m_n && m_s[end] == u'>') {
                const QString uri = m_s.mid(m_i + 1, end - m_i - 1);
                // The address becomes a node as it stands, so characters such as * or _ inside it
                // are not treated as markup.
                const int node = pushNode(uri);
                m_links.push_back(Span{node, node + 1, uri});
                m_i = end + 1;
                return;
            }
        }
        // E-mail address.
        end = m_i + 1;
        const auto localChar = [](QChar c) {
            return c.unicode() < 0x80 &&
                   (c.isLetterOrNumber() || QStringView(u".!#$%&'*+/=?^_`{|}~-").contains(c));
        };
        while (end < m_n && localChar(m_s[end])) {
            ++end;
        }
        if (end > m_i + 1 && end < m_n && m_s[end] == u'@') {
            ++end;
            const qsizetype domainStart = end;
            while (end < m_n && m_s[end].unicode() < 0x80 &&
                   (m_s[end].isLetterOrNumber() || m_s[end] == u'-' || m_s[end] == u'.')) {
                ++end;
            }
            if (end > domainStart && end < m_n && m_s[end] == u'>' && m_s[domainStart] != u'.' &&
                m_s[end - 1] != u'.' && m_s[end - 1] != u'-') {
                const QString address = m_s.mid(m_i + 1, end - m_i - 1);
                const int node = pushNode(address);
                m_links.push_back(Span{node, node + 1, QStringLiteral("mailto:") + address});
                m_i = end + 1;
                return;
            }
        }
        // Anything else in angle brackets, an HTML tag included, is kept as text, and scanning
        // goes on right after the <.
        literal(1);
    }

    void entity() {
        qsizetype end = m_i + 1;
        if (end < m_n && m_s[end] == u'#') {
            ++end;
            const bool hex = end < m_n && (m_s[end] == u'x' || m_s[end] == u'X');
            if (hex) {
                ++end;
            }
            const qsizetype digitsStart = end;
            const auto isDigit = [hex](QChar c) {
                const char16_t u = c.unicode();
                return (u >= '0' && u <= '9') ||
                       (hex && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
            };
            // Takes up to 6 hexadecimal or 7 decimal digits. With one more, the next character is
            // not a semicolon and the reference stays as text.
            while (end < m_n && end - digitsStart < (hex ? 6 : 7) && isDigit(m_s[end])) {
                ++end;
            }
            if (end > digitsStart && end < m_n && m_s[end] == u';') {
                bool ok = false;
                uint value =
                    QStringView(m_s).mid(digitsStart, end - digitsStart).toUInt(&ok, hex ? 16 : 10);
                // Zero, surrogates and values past the last code point become the replacement
                // character.
                if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
                    value = 0xFFFD;
                }
                // Decoded characters go to the buffer, so &#42; yields a star that cannot start
                // emphasis.
                m_buffer += QString::fromUcs4(reinterpret_cast<const char32_t*>(&value), 1);
                m_i = end + 1;
                return;
            }
        } else {
            while (end < m_n && end - m_i <= 32 && m_s[end].unicode() < 0x80 &&
                   m_s[end].isLetterOrNumber()) {
                ++end;
            }
            if (end < m_n && m_s[end] == u';') {
                const QString name = m_s.mid(m_i + 1, end - m_i - 1);
                for (const auto& [entityName, value] : namedEntities) {
                    if (name == QLatin1String(entityName)) {
                        m_buffer += QChar(value);
                        m_i = end + 1;
                        return;
                    }
                }
            }
        }
        literal(1);
    }

    enum class Mark { emphasis, strong, strikethrough };

    // Marks the nodes from firstNode up to but not including endNode as a difference array. For
    // nodes 1 and 2 it adds 1 at index 1 and subtracts 1 at index 3, so a running sum is positive
    // just inside the range, and nested ranges add up.
    void addMark(Mark mark, int firstNode, int endNode) {
        if (firstNode >= endNode) {
            return;
        }
        std::vector<int>& diff = mark == Mark::emphasis ? m_emphasisDiff
                                 : mark == Mark::strong ? m_strongDiff
                                                        : m_strikeDiff;
        // The slot at endNode must exist even if no node has that index yet.
        if (diff.size() < std::size_t(endNode) + 1) {
            diff.resize(std::size_t(endNode) + 1, 0);
        }
        ++diff[std::size_t(firstNode)];
        --diff[std::size_t(endNode)];
    }

    StyledText build() const {
        const std::size_t count = m_nodes.size();
        std::vector<QString> linkOf(count);
        // Later spans overwrite earlier ones. An autolink inside a bracketed link is recorded
        // first, so the whole label ends up with the outer destination.
        for (const Span& span : m_links) {
            for (int node = span.firstNode; node < span.endNode && node < int(count); ++node) {
                linkOf[std::size_t(node)] = span.link;
            }
        }
        StyledText result;
        int emphasis = 0;
        int strong = 0;
        int strike = 0;
        for (std::size_t node = 0; node < count; ++node) {
            // Each array reaches only as far as its last mark, so nodes beyond its end add
            // nothing.
            emphasis += node < m_emphasisDiff.size() ? m_emphasisDiff[node] : 0;
            strong += node < m_strongDiff.size() ? m_strongDiff[node] : 0;
            strike += node < m_strikeDiff.size() ? m_strikeDiff[node] : 0;
            Attributes attributes;
            attributes.emphasized = emphasis > 0;
            attributes.stronglyEmphasized = strong > 0;
            attributes.strikethrough = strike > 0;
            attributes.code = m_nodes[node].code;
            attributes.link = linkOf[node];
            result.append(m_nodes[node].text, attributes);
        }
        return result;
    }

    // A reference, not a copy: the text must outlive the parser.
    const QString& m_s;
    const qsizetype m_n;
    qsizetype m_i = 0;
    QString m_buffer;
    std::vector<Node> m_nodes;
    std::vector<Delimiter> m_delimiters;
    // Tail of the linked delimiter list, or -1 when it is empty; not always the last element of
    // m_delimiters.
    int m_last = -1;
    std::vector<Bracket> m_brackets;
    int m_linkOpeners = 0;
    int m_inactiveLinkOpenersBelow = 0;
    std::vector<Span> m_links;
    std::vector<int> m_emphasisDiff;
    std::vector<int> m_strongDiff;
    std::vector<int> m_strikeDiff;
};

}  // namespace

StyledText InlineMarkdown::parse(const QString& text) {
    // The temporary parser lives until the end of this expression, within the lifetime of `text`.
    return Parser(text).run();
}

}  // namespace vivevod
