#include "analysis/WordNetDictionary.h"

#include "system/DynamicLibrary.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QtGlobal>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include <wn.h>

#ifndef VIVEVOD_WORDNET_DICT
#define VIVEVOD_WORDNET_DICT "/usr/share/wordnet"
#endif

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcWordNet, "vivevod.analysis.wordnet", QtWarningMsg)

std::mutex& libraryMutex() {
    static std::mutex mutex;
    return mutex;
}

// The WordNet functions this file calls. The library is opened on first use rather than linked:
// a launch that tags and explains no word never loads it.
#define VIVEVOD_WORDNET_FUNCTIONS(X) \
    X(free_index)                    \
    X(free_synset)                   \
    X(index_lookup)                  \
    X(morphstr)                      \
    X(read_synset)                   \
    X(wninit)

struct WordNetLibrary {
#define VIVEVOD_WORDNET_MEMBER(name) decltype(&::name) name = nullptr;
    VIVEVOD_WORDNET_FUNCTIONS(VIVEVOD_WORDNET_MEMBER)
#undef VIVEVOD_WORDNET_MEMBER
};

// Set once the library and all its functions are found; read under the library mutex.
const WordNetLibrary* wordNet = nullptr;

// The library and its functions; nothing, with the reason logged, when it or one of them is
// missing.
const WordNetLibrary* loadLibraryLocked() {
    const OpenedFunctions<WordNetLibrary>& opened =
        openOnce<WordNetLibrary>([](WordNetLibrary& functions, QString& why) {
            DynamicLibrary library{"libwordnet-3.0.so"};
#define VIVEVOD_WORDNET_RESOLVE(name) &&library.resolve(functions.name, #name, "WordNet", why)
            return DynamicLibrary::openAll({&library}, "WordNet", why) &&
                   (true VIVEVOD_WORDNET_FUNCTIONS(VIVEVOD_WORDNET_RESOLVE));
#undef VIVEVOD_WORDNET_RESOLVE
        });
    if (!opened.ok) {
        qCWarning(lcWordNet) << opened.why;
        return nullptr;
    }
    return &opened.functions;
}

// Opens the library and the dictionary once; the caller holds the library mutex.
bool openedLocked() {
    static const bool opened = [] {
        const WordNetLibrary* library = loadLibraryLocked();
        if (library == nullptr) {
            return false;
        }
        if (!qEnvironmentVariableIsSet("WNSEARCHDIR")) {
            qputenv("WNSEARCHDIR", QByteArrayLiteral(VIVEVOD_WORDNET_DICT));
        }
        if (library->wninit() != 0) {
            return false;
        }
        wordNet = library;
        return true;
    }();
    return opened;
}

// Cached readings; bounded so that an endless stream of new words cannot grow it without limit.
constexpr std::size_t maximumCachedWords = 200000;

std::unordered_map<std::string, WordNetDictionary::Readings>& cacheLocked() {
    static std::unordered_map<std::string, WordNetDictionary::Readings> cache;
    return cache;
}

// WordNet's part-of-speech numbers for the Pos indices.
constexpr int wordNetPos[4] = {NOUN, VERB, ADJ, ADV};

// The index entry of a lemma in one class; WordNet writes collocations with underscores, which
// the reading's lemma turns into spaces.
std::optional<WordNetDictionary::Reading> indexedReading(const std::string& lemma, int pos) {
    char buffer[WORDBUF];
    if (lemma.empty() || lemma.size() >= sizeof buffer) {
        return std::nullopt;
    }
    std::memcpy(buffer, lemma.c_str(), lemma.size() + 1);
    IndexPtr index = wordNet->index_lookup(buffer, pos);
    if (index == nullptr) {
        return std::nullopt;
    }
    WordNetDictionary::Reading reading;
    reading.lemma = QString::fromLatin1(lemma.data(), qsizetype(lemma.size()));
    reading.lemma.replace(u'_', u' ');
    reading.taggedSenses = index->tagged_cnt;
    reading.senses = index->sense_cnt;
    wordNet->free_index(index);
    return reading;
}

WordNetDictionary::Readings lookUpLocked(const std::string& word) {
    WordNetDictionary::Readings readings;
    for (std::size_t p = 0; p < 4; ++p) {
        char buffer[WORDBUF];
        std::memcpy(buffer, word.c_str(), word.size() + 1);
        // morphstr() gives a base form that differs from the word, or nothing; the word itself
        // may still be a base form of the class. Its result lives in a static buffer.
        if (const char* base = wordNet->morphstr(buffer, wordNetPos[p])) {
            readings[p] = indexedReading(std::string(base), wordNetPos[p]);
        }
        if (!readings[p]) {
            readings[p] = indexedReading(word, wordNetPos[p]);
        }
    }
    return readings;
}

bool isLookupWord(const QString& word) {
    if (word.isEmpty() || word.size() >= WORDBUF) {
        return false;
    }
    for (QChar c : word) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F) {
            return false;
        }
    }
    return true;
}

// The senses of `lemma` in one class, appended to `out` up to `limit`.
void appendDefinitionsLocked(const std::string& lemma, WordNetDictionary::Pos pos,
                             std::vector<WordNetDictionary::Definition>& out, qsizetype limit) {
    char buffer[WORDBUF];
    if (lemma.empty() || lemma.size() >= sizeof buffer) {
        return;
    }
    std::memcpy(buffer, lemma.c_str(), lemma.size() + 1);
    IndexPtr index = wordNet->index_lookup(buffer, wordNetPos[pos]);
    if (index == nullptr) {
        return;
    }
    QString shown = QString::fromLatin1(lemma.data(), qsizetype(lemma.size()));
    shown.replace(u'_', u' ');
    for (int i = 0; i < index->off_cnt && qsizetype(out.size()) < limit; ++i) {
        SynsetPtr synset = wordNet->read_synset(wordNetPos[pos], index->offset[i], nullptr);
        if (synset == nullptr) {
            continue;
        }
        if (synset->defn != nullptr) {
            QString gloss = QString::fromLatin1(synset->defn).trimmed();
            if (gloss.startsWith(u'(') && gloss.endsWith(u')')) {
                gloss = gloss.mid(1, gloss.size() - 2).trimmed();
            }
            out.push_back(WordNetDictionary::Definition{pos, shown, gloss});
        }
        wordNet->free_synset(synset);
    }
    wordNet->free_index(index);
}

}  // namespace

std::vector<WordNetDictionary::Definition> WordNetDictionary::definitions(const QString& word,
                                                                          qsizetype limit) {
    QString key = word.trimmed().toLower();
    key.replace(u' ', u'_');
    std::vector<Definition> out;
    if (!isLookupWord(key) || limit <= 0) {
        return out;
    }
    const std::string lookup = key.toStdString();
    const std::lock_guard lock(libraryMutex());
    if (!openedLocked()) {
        return out;
    }
    for (int p = 0; p < 4 && qsizetype(out.size()) < limit; ++p) {
        const auto pos = static_cast<Pos>(p);
        char buffer[WORDBUF];
        std::memcpy(buffer, lookup.c_str(), lookup.size() + 1);
        std::string lemma = lookup;
        // The dictionary holds base forms: "ran" is explained under "run".
        if (const char* base = wordNet->morphstr(buffer, wordNetPos[p])) {
            lemma = base;
        }
        const std::size_t before = out.size();
        appendDefinitionsLocked(lemma, pos, out, limit);
        if (out.size() == before && lemma != lookup) {
            appendDefinitionsLocked(lookup, pos, out, limit);
        }
    }
    return out;
}

bool WordNetDictionary::available() {
    const std::lock_guard lock(libraryMutex());
    return openedLocked();
}

WordNetDictionary::Readings WordNetDictionary::readings(const QString& lowerWord) {
    if (!isLookupWord(lowerWord)) {
        return {};
    }
    const std::string word = lowerWord.toStdString();
    const std::lock_guard lock(libraryMutex());
    if (!openedLocked()) {
        return {};
    }
    auto& cache = cacheLocked();
    if (const auto found = cache.find(word); found != cache.end()) {
        return found->second;
    }
    if (cache.size() >= maximumCachedWords) {
        cache.clear();
    }
    Readings readings = lookUpLocked(word);
    cache.emplace(word, readings);
    return readings;
}

}  // namespace vivevod
