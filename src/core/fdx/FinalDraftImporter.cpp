#include "fdx/FinalDraftImporter.h"

#include "fdx/FDXDelegate.h"
#include "fdx/FdxText.h"
#include "system/BoundedFileRead.h"

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

namespace vivevod {

using namespace Qt::Literals::StringLiterals;

namespace {

// Entities are refused outright (see below); the reader's own expansion limit is kept small as
// a second line of defence.
constexpr int entityExpansionLimit = 1024;

// The XML reader checks the attributes of one element against each other, which costs time
// quadratic in their number; a single element with millions of attributes would stall the
// import. This linear scan over the raw bytes counts the "=" signs of every markup tag (outside
// quoted values, comments, CDATA sections and processing instructions) and reports a tag that
// holds more than `limit`. Multi-byte encodings may miscount a little; the limit is far above
// what any real document uses.
bool hasTagWithTooManyAttributes(const QByteArray& data, int limit) {
    enum class State { text, tag, quoted, comment, cdata, instruction };
    State state = State::text;
    char quote = 0;
    int equals = 0;
    const char* p = data.constData();
    const qsizetype n = data.size();
    const auto startsWith = [&](qsizetype i, const char* literal) {
        const qsizetype length = qsizetype(std::strlen(literal));
        return i + length <= n && std::memcmp(p + i, literal, std::size_t(length)) == 0;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        switch (state) {
            case State::text:
                if (c == '<') {
                    if (startsWith(i, "<!--")) {
                        state = State::comment;
                        i += 3;
                    } else if (startsWith(i, "<![CDATA[")) {
                        state = State::cdata;
                        i += 8;
                    } else if (startsWith(i, "<?")) {
                        state = State::instruction;
                        i += 1;
                    } else {
                        state = State::tag;
                        equals = 0;
                    }
                }
                break;
            case State::tag:
                if (c == '"' || c == '\'') {
                    state = State::quoted;
                    quote = c;
                } else if (c == '=') {
                    if (++equals > limit) {
                        return true;
                    }
                } else if (c == '>') {
                    state = State::text;
                }
                break;
            case State::quoted:
                if (c == quote) {
                    state = State::tag;
                }
                break;
            case State::comment:
                if (startsWith(i, "-->")) {
                    state = State::text;
                    i += 2;
                }
                break;
            case State::cdata:
                if (startsWith(i, "]]>")) {
                    state = State::text;
                    i += 2;
                }
                break;
            case State::instruction:
                if (startsWith(i, "?>")) {
                    state = State::text;
                    i += 1;
                }
                break;
        }
    }
    return false;
}

// XML 1.0 allows no U+0000 and no lone surrogate anywhere; the reader lets a NUL through in names
// and attribute values, and a document in another encoding (UTF-7, UTF-16) can decode to a lone
// surrogate. Such text could not be written back as it reads.
bool holdsInvalidCharacter(QStringView text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0) {
            return true;
        }
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(text[i + 1].unicode())) {
                return true;
            }
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return true;
        }
    }
    return false;
}

bool holdsInvalidCharacter(const QXmlStreamReader& reader) {
    if (holdsInvalidCharacter(reader.qualifiedName())) {
        return true;
    }
    for (const QXmlStreamAttribute& attribute : reader.attributes()) {
        if (holdsInvalidCharacter(attribute.qualifiedName()) ||
            holdsInvalidCharacter(attribute.value())) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::expected<FinalDraftImporter::Result, FinalDraftImporter::ImportError>
FinalDraftImporter::importFileFull(const QString& at) {
    QFile file(at);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(ImportError::unreadable());
    }
    // Refuse an oversized file before reading it into memory.
    if (file.size() > maximumDocumentBytes) {
        return std::unexpected(ImportError::parseFailure(u"The document is too large."_s));
    }
    // One byte past the limit at most (a file may grow after its size was looked at): parseFull()
    // refuses what is longer.
    const auto data = readBounded(file, maximumDocumentBytes);
    if (!data) {
        return std::unexpected(ImportError::unreadable());
    }
    return parseFull(*data);
}

std::expected<std::vector<ScriptElement>, FinalDraftImporter::ImportError>
FinalDraftImporter::importFile(const QString& at) {
    auto result = importFileFull(at);
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return std::move(result->elements);
}

std::expected<std::vector<ScriptElement>, FinalDraftImporter::ImportError>
FinalDraftImporter::parse(const QByteArray& data) {
    auto result = parseFull(data);
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return std::move(result->elements);
}

std::expected<FinalDraftImporter::Result, FinalDraftImporter::ImportError>
FinalDraftImporter::parseFull(const QByteArray& data) {
    if (data.size() > maximumDocumentBytes) {
        return std::unexpected(ImportError::parseFailure(u"The document is too large."_s));
    }

    if (hasTagWithTooManyAttributes(data, maximumAttributesPerElement)) {
        return std::unexpected(ImportError::parseFailure(u"An element has too many attributes."_s));
    }

    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);
    reader.setEntityExpansionLimit(entityExpansionLimit);
    FDXDelegate delegate;
    int depth = 0;
    while (!reader.atEnd() && !delegate.fatalError) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                if (++depth > maximumElementDepth) {
                    reader.raiseError(u"Elements are nested too deeply."_s);
                    break;
                }
                if (holdsInvalidCharacter(reader)) {
                    reader.raiseError(u"The document holds a character that XML does not allow."_s);
                    break;
                }
                delegate.startElement(reader.qualifiedName(), reader.attributes());
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                delegate.endElement(reader.qualifiedName());
                break;
            case QXmlStreamReader::Characters:
                if (holdsInvalidCharacter(reader.text())) {
                    reader.raiseError(u"The document holds a character that XML does not allow."_s);
                    break;
                }
                // CDATA sections are read like any other character data.
                delegate.characters(reader.text());
                break;
            case QXmlStreamReader::DTD:
                // Entity declarations are the road to exponential expansion ("billion laughs");
                // no Final Draft document needs them.
                if (!reader.entityDeclarations().isEmpty()) {
                    reader.raiseError(u"Entity declarations are not accepted."_s);
                }
                break;
            default:
                break;
        }
        if (reader.hasError()) {
            QString description = reader.errorString();
            if (description.isEmpty()) {
                description = u"unknown XML error"_s;
            }
            delegate.parseError(description);
        }
    }

    if (delegate.fatalError) {
        return std::unexpected(*delegate.fatalError);
    }
    if (!delegate.sawFinalDraft) {
        return std::unexpected(ImportError::notFinalDraft());
    }
    if (!delegate.sawContent) {
        return std::unexpected(ImportError::noContent());
    }

    ProductionSettings production;
    if (!delegate.revisionSets.empty()) {
        std::vector<ProductionSettings::RevisionSet> sets = std::move(delegate.revisionSets);
        std::stable_sort(sets.begin(), sets.end(),
                         [](const auto& a, const auto& b) { return a.id < b.id; });
        production.revisionSets = std::move(sets);
    }
    production.activeRevisionSetId = delegate.revisionsActiveSet;
    production.revisionMode = delegate.revisionsMode;
    production.markLocation = delegate.revisionsMarkLocation;
    production.dialogueBreaks = delegate.dialogueBreaks;
    production.sceneBreaks = delegate.sceneBreaks;
    production.sceneNumberOptions = delegate.sceneNumberOptions;

    Result result;
    result.elements = removingBlankActionsInDialogue(std::move(delegate.elements));
    result.metadata = metadataFromTitlePage(delegate.titlePageLines);
    if (!production.isEmpty()) {
        result.production = std::move(production);
    }
    return result;
}

std::vector<ScriptElement> FinalDraftImporter::removingBlankActionsInDialogue(
    std::vector<ScriptElement> elements) {
    // Compacted in place: the kept elements move to the front, the next one is still unmoved.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const ScriptElement& e = elements[i];
        if (e.type == ElementType::action &&
            fdxtext::trimmedBlanks(e.content.value_or(QString())).isEmpty() && kept > 0 &&
            elements[kept - 1].type == ElementType::dialogue && i + 1 < elements.size() &&
            (elements[i + 1].type == ElementType::dialogue ||
             elements[i + 1].type == ElementType::parenthetical)) {
            continue;
        }
        if (kept != i) {
            elements[kept] = std::move(elements[i]);
        }
        ++kept;
    }
    elements.resize(kept);
    return elements;
}

}  // namespace vivevod
