#include "InlineMarkdown.h"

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

bool isUnicodeWhitespace(char32_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' ||
           QChar::category(c) == QChar::Separator_Space;
}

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

struct Node {
    QString text;
    bool code = false;
};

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

const std::array<std::pair<const char*, char16_t>, 20> namedEntities{{
    {"amp", u'&'},        {"lt", u'<'},         {"gt", u'>'},         {"quot", u'"'},
    {"apos", u'\''},      {"nbsp", u'\u00A0'},  {"copy", u'\u00A9'},  {"reg", u'\u00AE'},
    {"trade", u'\u2122'}, {"mdash", u'\u2014'}, {"ndash", u'\u2013'}, {"hellip", u'\u2026'},
    {"lsquo", u'\u2018'}, {"rsquo", u'\u2019'}, {"ldquo", u'\u201C'}, {"rdquo", u'\u201D'},
    {"laquo", u'\u00AB'}, {"raquo", u'\u00BB'}, {"sect", u'\u00A7'},  {"para", u'\u00B6'},
}};

class Parser {
  public:
    explicit Parser(const QString& text) : s_(text), n_(text.size()) {}

    StyledText run() {
        while (i_ < n_) {
            const QChar c = s_[i_];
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
                    if (i_ + 1 < n_ && s_[i_ + 1] == u'[') {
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
        flush();
        processEmphasis(-1);
        return build();
    }

  private:
    char32_t codePointBefore(qsizetype at) const {
        if (at <= 0) {
            return '\n';
        }
        const QChar low = s_[at - 1];
        if (low.isLowSurrogate() && at >= 2 && s_[at - 2].isHighSurrogate()) {
            return QChar::surrogateToUcs4(s_[at - 2], low);
        }
        return low.unicode();
    }

    char32_t codePointAt(qsizetype at) const {
        if (at >= n_) {
            return '\n';
        }
        const QChar high = s_[at];
        if (high.isHighSurrogate() && at + 1 < n_ && s_[at + 1].isLowSurrogate()) {
            return QChar::surrogateToUcs4(high, s_[at + 1]);
        }
        return high.unicode();
    }

    void literal(qsizetype length) {
        buffer_ += QStringView(s_).mid(i_, length);
        i_ += length;
    }

    void flush() {
        if (!buffer_.isEmpty()) {
            nodes_.push_back(Node{buffer_, false});
            buffer_.clear();
        }
    }

    int pushNode(const QString& text, bool code = false) {
        flush();
        nodes_.push_back(Node{text, code});
        return int(nodes_.size()) - 1;
    }

    void backslash() {
        if (i_ + 1 < n_) {
            const QChar next = s_[i_ + 1];
            if (next.unicode() < 0x80 && isAsciiPunctuation(next.unicode())) {
                buffer_ += next;
                i_ += 2;
                return;
            }
            if (next == u'\n') {  // a hard line break; the line break itself is kept
                buffer_ += u'\n';
                i_ += 2;
                return;
            }
        }
        literal(1);
    }

    qsizetype runLength(qsizetype at, QChar c) const {
        qsizetype end = at;
        while (end < n_ && s_[end] == c) {
            ++end;
        }
        return end - at;
    }

    void codeSpan() {
        const qsizetype open = runLength(i_, u'`');
        // The closing run must have exactly the opening length.
        qsizetype search = i_ + open;
        while (search < n_) {
            const qsizetype next = s_.indexOf(u'`', search);
            if (next < 0) {
                break;
            }
            const qsizetype length = runLength(next, u'`');
            if (length == open) {
                QString content = s_.mid(i_ + open, next - (i_ + open));
                content.replace(u'\n', u' ');
                if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' &&
                    content.trimmed().size() > 0) {
                    content = content.mid(1, content.size() - 2);
                }
                pushNode(content, true);
                i_ = next + length;
                return;
            }
            search = next + length;
        }
        literal(open);
    }

    void delimiterRun(QChar c) {
        const qsizetype length = runLength(i_, c);
        if (c == u'~' && length > 2) {
            literal(length);
            return;
        }
        const char32_t before = codePointBefore(i_);
        const char32_t after = codePointAt(i_ + length);
        const bool leftFlanking = !isUnicodeWhitespace(after) &&
                                  (!isUnicodePunctuation(after) || isUnicodeWhitespace(before) ||
                                   isUnicodePunctuation(before));
        const bool rightFlanking = !isUnicodeWhitespace(before) &&
                                   (!isUnicodePunctuation(before) || isUnicodeWhitespace(after) ||
                                    isUnicodePunctuation(after));
        bool canOpen = leftFlanking;
        bool canClose = rightFlanking;
        if (c == u'_') {
            canOpen = leftFlanking && (!rightFlanking || isUnicodePunctuation(before));
            canClose = rightFlanking && (!leftFlanking || isUnicodePunctuation(after));
        }
        const int node = pushNode(s_.mid(i_, length));
        i_ += length;
        if (!canOpen && !canClose) {
            return;
        }
        Delimiter d;
        d.node = node;
        d.ch = c;
        d.count = d.originalCount = int(length);
        d.canOpen = canOpen;
        d.canClose = canClose;
        d.previous = last_;
        delimiters_.push_back(d);
        const int index = int(delimiters_.size()) - 1;
        if (last_ >= 0) {
            delimiters_[std::size_t(last_)].next = index;
        }
        last_ = index;
    }

    void removeDelimiter(int index) {
        Delimiter& d = delimiters_[std::size_t(index)];
        if (d.previous >= 0) {
            delimiters_[std::size_t(d.previous)].next = d.next;
        }
        if (d.next >= 0) {
            delimiters_[std::size_t(d.next)].previous = d.previous;
        } else {
            last_ = d.previous;
        }
        d.previous = d.next = -1;
    }

    static int charIndex(QChar c) { return c == u'*' ? 0 : c == u'_' ? 1 : 2; }

    // CommonMark's "process emphasis" over the delimiters above `stackBottom`.
    void processEmphasis(int stackBottom) {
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
        for (int d = last_; d >= 0 && d != stackBottom; d = delimiters_[std::size_t(d)].previous) {
            closer = d;
        }
        while (closer >= 0) {
            Delimiter& c = delimiters_[std::size_t(closer)];
            if (!c.canClose) {
                closer = c.next;
                continue;
            }
            int& bottom = bottoms[charIndex(c.ch)][c.canOpen ? 1 : 0][c.originalCount % 3];
            int opener = c.previous;
            bool found = false;
            while (opener >= 0 && opener != stackBottom && opener != bottom) {
                const Delimiter& o = delimiters_[std::size_t(opener)];
                if (o.ch == c.ch && o.canOpen) {
                    if (c.ch == u'~') {
                        found = o.count == c.count;
                    } else {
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
                if (!c.canOpen) {
                    removeDelimiter(closer);
                }
                closer = next;
                continue;
            }
            Delimiter& o = delimiters_[std::size_t(opener)];
            int use = 0;
            Mark mark = Mark::strikethrough;
            if (c.ch == u'~') {
                use = c.count;
            } else {
                use = (c.count >= 2 && o.count >= 2) ? 2 : 1;
                mark = use == 2 ? Mark::strong : Mark::emphasis;
            }
            o.count -= use;
            c.count -= use;
            nodes_[std::size_t(o.node)].text.chop(use);
            nodes_[std::size_t(c.node)].text.remove(0, use);
            addMark(mark, o.node + 1, c.node);
            // Delimiters between the pair can no longer match anything.
            while (o.next != closer) {
                removeDelimiter(o.next);
            }
            if (o.count == 0) {
                removeDelimiter(opener);
            }
            if (c.count == 0) {
                const int next = c.next;
                removeDelimiter(closer);
                closer = next;
            }
        }
        while (last_ >= 0 && last_ != stackBottom) {
            removeDelimiter(last_);
        }
    }

    void openBracket(bool image, qsizetype length) {
        const int node = pushNode(s_.mid(i_, length));
        i_ += length;
        brackets_.push_back(Bracket{node, image, last_, image ? -1 : linkOpeners_++});
    }

    void closeBracket() {
        if (brackets_.empty()) {
            literal(1);
            return;
        }
        const Bracket opener = brackets_.back();
        brackets_.pop_back();
        const bool active = opener.image || opener.linkOrdinal >= inactiveLinkOpenersBelow_;
        std::optional<std::pair<QString, qsizetype>> destination;
        if (active) {
            destination = inlineLinkDestination(i_ + 1);
        }
        if (!destination) {
            literal(1);
            return;
        }
        flush();
        processEmphasis(opener.delimiterBottom);
        nodes_[std::size_t(opener.node)].text.clear();
        const int end = int(nodes_.size());
        if (!opener.image) {
            links_.push_back(Span{opener.node + 1, end, destination->first});
            // No link inside a link: every earlier link opener is spent.
            inactiveLinkOpenersBelow_ = linkOpeners_;
        }
        i_ = destination->second;
    }

    void skipSpaces(qsizetype& at) const {
        bool sawLineBreak = false;
        while (at < n_ &&
               (s_[at] == u' ' || s_[at] == u'\t' || (s_[at] == u'\n' && !sawLineBreak))) {
            sawLineBreak = sawLineBreak || s_[at] == u'\n';
            ++at;
        }
    }

    // "(destination "title")" at `at`: the unescaped destination and the position after ")".
    std::optional<std::pair<QString, qsizetype>> inlineLinkDestination(qsizetype at) const {
        if (at >= n_ || s_[at] != u'(') {
            return std::nullopt;
        }
        ++at;
        skipSpaces(at);
        QString destination;
        if (at < n_ && s_[at] == u'<') {
            ++at;
            while (at < n_ && s_[at] != u'>') {
                if (s_[at] == u'\n' || s_[at] == u'<') {
                    return std::nullopt;
                }
                if (s_[at] == u'\\' && at + 1 < n_ && isAsciiPunctuation(s_[at + 1].unicode())) {
                    ++at;
                }
                destination += s_[at++];
            }
            if (at >= n_) {
                return std::nullopt;
            }
            ++at;
        } else {
            int depth = 0;
            while (at < n_) {
                const QChar c = s_[at];
                if (c.unicode() <= 0x20 || c.unicode() == 0x7F) {
                    break;
                }
                if (c == u'\\' && at + 1 < n_ && isAsciiPunctuation(s_[at + 1].unicode())) {
                    destination += s_[at + 1];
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
        if (at < n_ && at > beforeTitle && (s_[at] == u'"' || s_[at] == u'\'' || s_[at] == u'(')) {
            const QChar close = s_[at] == u'(' ? QChar(u')') : s_[at];
            ++at;
            while (at < n_ && s_[at] != close) {
                if (s_[at] == u'\\' && at + 1 < n_) {
                    ++at;
                }
                ++at;
            }
            if (at >= n_) {
                return std::nullopt;
            }
            ++at;
            skipSpaces(at);
        }
        if (at >= n_ || s_[at] != u')') {
            return std::nullopt;
        }
        return std::make_pair(destination, at + 1);
    }

    void autolink() {
        qsizetype end = i_ + 1;
        // URI: a scheme of 2 to 32 characters, ":", then no white space, "<" or ">".
        qsizetype scheme = 0;
        while (end < n_ && scheme <= 32 &&
               ((s_[end].unicode() < 0x80 && s_[end].isLetter()) ||
                (scheme > 0 && s_[end].unicode() < 0x80 &&
                 (s_[end].isDigit() || s_[end] == u'+' || s_[end] == u'.' || s_[end] == u'-')))) {
            ++scheme;
            ++end;
        }
        if (scheme >= 2 && scheme <= 32 && end < n_ && s_[end] == u':') {
            ++end;
            while (end < n_ && s_[end].unicode() > 0x20 && s_[end] != u'<' && s_[end] != u'>') {
                ++end;
            }
            if (end < n_ && s_[end] == u'>') {
                const QString uri = s_.mid(i_ + 1, end - i_ - 1);
                const int node = pushNode(uri);
                links_.push_back(Span{node, node + 1, uri});
                i_ = end + 1;
                return;
            }
        }
        // E-mail address.
        end = i_ + 1;
        const auto localChar = [](QChar c) {
            return c.unicode() < 0x80 &&
                   (c.isLetterOrNumber() || QStringView(u".!#$%&'*+/=?^_`{|}~-").contains(c));
        };
        while (end < n_ && localChar(s_[end])) {
            ++end;
        }
        if (end > i_ + 1 && end < n_ && s_[end] == u'@') {
            ++end;
            const qsizetype domainStart = end;
            while (end < n_ && s_[end].unicode() < 0x80 &&
                   (s_[end].isLetterOrNumber() || s_[end] == u'-' || s_[end] == u'.')) {
                ++end;
            }
            if (end > domainStart && end < n_ && s_[end] == u'>' && s_[domainStart] != u'.' &&
                s_[end - 1] != u'.' && s_[end - 1] != u'-') {
                const QString address = s_.mid(i_ + 1, end - i_ - 1);
                const int node = pushNode(address);
                links_.push_back(Span{node, node + 1, QStringLiteral("mailto:") + address});
                i_ = end + 1;
                return;
            }
        }
        literal(1);
    }

    void entity() {
        qsizetype end = i_ + 1;
        if (end < n_ && s_[end] == u'#') {
            ++end;
            const bool hex = end < n_ && (s_[end] == u'x' || s_[end] == u'X');
            if (hex) {
                ++end;
            }
            const qsizetype digitsStart = end;
            const auto isDigit = [hex](QChar c) {
                const char16_t u = c.unicode();
                return (u >= '0' && u <= '9') ||
                       (hex && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
            };
            while (end < n_ && end - digitsStart < (hex ? 6 : 7) && isDigit(s_[end])) {
                ++end;
            }
            if (end > digitsStart && end < n_ && s_[end] == u';') {
                bool ok = false;
                uint value =
                    QStringView(s_).mid(digitsStart, end - digitsStart).toUInt(&ok, hex ? 16 : 10);
                if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
                    value = 0xFFFD;
                }
                buffer_ += QString::fromUcs4(reinterpret_cast<const char32_t*>(&value), 1);
                i_ = end + 1;
                return;
            }
        } else {
            while (end < n_ && end - i_ <= 32 && s_[end].unicode() < 0x80 &&
                   s_[end].isLetterOrNumber()) {
                ++end;
            }
            if (end < n_ && s_[end] == u';') {
                const QString name = s_.mid(i_ + 1, end - i_ - 1);
                for (const auto& [entityName, value] : namedEntities) {
                    if (name == QLatin1String(entityName)) {
                        buffer_ += QChar(value);
                        i_ = end + 1;
                        return;
                    }
                }
            }
        }
        literal(1);
    }

    enum class Mark { emphasis, strong, strikethrough };

    void addMark(Mark mark, int firstNode, int endNode) {
        if (firstNode >= endNode) {
            return;
        }
        std::vector<int>& diff = mark == Mark::emphasis ? emphasisDiff_
                                 : mark == Mark::strong ? strongDiff_
                                                        : strikeDiff_;
        if (diff.size() < std::size_t(endNode) + 1) {
            diff.resize(std::size_t(endNode) + 1, 0);
        }
        ++diff[std::size_t(firstNode)];
        --diff[std::size_t(endNode)];
    }

    StyledText build() const {
        const std::size_t count = nodes_.size();
        std::vector<QString> linkOf(count);
        for (const Span& span : links_) {
            for (int node = span.firstNode; node < span.endNode && node < int(count); ++node) {
                linkOf[std::size_t(node)] = span.link;
            }
        }
        StyledText result;
        int emphasis = 0;
        int strong = 0;
        int strike = 0;
        for (std::size_t node = 0; node < count; ++node) {
            emphasis += node < emphasisDiff_.size() ? emphasisDiff_[node] : 0;
            strong += node < strongDiff_.size() ? strongDiff_[node] : 0;
            strike += node < strikeDiff_.size() ? strikeDiff_[node] : 0;
            Attributes attributes;
            attributes.emphasized = emphasis > 0;
            attributes.stronglyEmphasized = strong > 0;
            attributes.strikethrough = strike > 0;
            attributes.code = nodes_[node].code;
            attributes.link = linkOf[node];
            result.append(nodes_[node].text, attributes);
        }
        return result;
    }

    const QString& s_;
    const qsizetype n_;
    qsizetype i_ = 0;
    QString buffer_;
    std::vector<Node> nodes_;
    std::vector<Delimiter> delimiters_;
    int last_ = -1;
    std::vector<Bracket> brackets_;
    int linkOpeners_ = 0;
    int inactiveLinkOpenersBelow_ = 0;
    std::vector<Span> links_;
    std::vector<int> emphasisDiff_;
    std::vector<int> strongDiff_;
    std::vector<int> strikeDiff_;
};

}  // namespace

StyledText InlineMarkdown::parse(const QString& text) {
    return Parser(text).run();
}

}  // namespace vivevod
