// Fountain: what the importer makes of any text is written so that it reads back with the same
// kinds, contents and marks, and the same title page, but for what the notation cannot carry (a
// value with nothing in it, runs of spaces inside a key), the empty line the writer puts before
// a cue or a transition that does not follow one, empty lines before the first paragraph (a forced
// empty action, "!", there is written as the empty line it shows as), and a title page none of
// whose keys can open one (each begins with a body mark). Nor can it keep a first paragraph
// that reads as a title-page entry from opening a title page when it begins with a combining
// mark: the "!" that would force it joins the mark. Nor a title page that no order of its
// entries keeps free of a boneyard (every entry that can open it holds a "/*" that a "*/" in
// another entry closes): it is not written either. Nor whether a paragraph was forced: the
// writer puts a force marker where a paragraph needs one to read back as its kind, and the
// reader forces every paragraph written with one.
#include "fountain/FountainExporter.h"
#include "fountain/FountainImporter.h"

#include "FuzzCheck.h"

#include <QStringDecoder>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace vivevod;

namespace {

// The title page as the notation can carry it.
std::map<QString, QString> carried(const std::map<QString, QString>& metadata) {
    std::map<QString, QString> out;
    for (const auto& [key, value] : metadata) {
        if (fountaintext::trimmedWhitespaceAndNewlines(value).isEmpty()) {
            continue;
        }
        // Keys that differ only in their runs of spaces are written alike, in key order, and
        // the reader keeps the last.
        out.insert_or_assign(key.split(u' ', Qt::SkipEmptyParts).join(u' '), value);
    }
    return out;
}

// The elements as the notation carries them: without their forcing, nor the blank actions that
// stand right before a cue, a transition or the first other paragraph.
std::vector<ScriptElement> carriedElements(const std::vector<ScriptElement>& in) {
    std::vector<ScriptElement> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const bool blank = in[i].type == ElementType::action &&
                           in[i].content.value_or(QString()).isEmpty() &&
                           !in[i].isCentered.value_or(false);
        if (blank && i + 1 < in.size() &&
            (isAnyCharacterCue(in[i + 1].type) || in[i + 1].type == ElementType::transition)) {
            continue;
        }
        if (blank && out.empty()) {
            continue;
        }
        out.push_back(in[i]);
        out.back().forced.reset();
    }
    return out;
}

// Whether the first paragraph that is not blank is an action that begins with a combining mark.
bool firstActionBeginsWithAMark(const std::vector<ScriptElement>& elements) {
    for (const ScriptElement& e : elements) {
        const QString content = e.content.value_or(QString());
        if (e.type == ElementType::action && content.isEmpty()) {
            continue;
        }
        return e.type == ElementType::action && content.at(0).isMark();
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(data, qsizetype(size)));
    if (decoder.hasError()) {
        return 0;
    }
    const FountainImporter::Result first = FountainImporter::parse(text);
    const QString written = FountainExporter::exportDocument(first.elements, first.metadata);
    const FountainImporter::Result second = FountainImporter::parse(written);
    // A title page none of whose keys can open one is not written at all.
    const QString titlePage = FountainExporter::exportDocument({}, first.metadata);
    const bool unwritable = titlePage.trimmed().isEmpty();
    if (unwritable && !second.metadata.empty() && firstActionBeginsWithAMark(first.elements)) {
        return 0;
    }
    VIVEVOD_FUZZ_CHECK(carriedElements(second.elements) == carriedElements(first.elements));
    VIVEVOD_FUZZ_CHECK(carried(second.metadata) ==
                       (unwritable ? std::map<QString, QString>() : carried(first.metadata)));
    return 0;
}
