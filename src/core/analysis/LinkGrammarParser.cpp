#include "analysis/LinkGrammarParser.h"

#include "system/DynamicLibrary.h"

#include <QLoggingCategory>

#include <link-grammar/link-includes.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#ifndef VIVEVOD_LINK_GRAMMAR_DATA
#define VIVEVOD_LINK_GRAMMAR_DATA "/usr/share/link-grammar"
#endif

namespace vivevod {

namespace {

Q_LOGGING_CATEGORY(lcTagger, "vivevod.analysis.tagger", QtWarningMsg)

// The link grammar functions this file calls. The library (and the SQLite it needs) is opened on
// first use rather than linked: a launch that tags no sentence never loads it.
#define VIVEVOD_LINK_GRAMMAR_FUNCTIONS(X) \
    X(dictionary_create_lang)             \
    X(lg_error_set_handler)               \
    X(linkage_create)                     \
    X(linkage_delete)                     \
    X(linkage_get_disjunct_cost)          \
    X(linkage_get_link_label)             \
    X(linkage_get_link_lword)             \
    X(linkage_get_link_rword)             \
    X(linkage_get_num_links)              \
    X(linkage_get_num_words)              \
    X(linkage_get_violation_name)         \
    X(linkage_get_word)                   \
    X(linkage_get_word_byte_end)          \
    X(linkage_get_word_byte_start)        \
    X(parse_options_create)               \
    X(parse_options_delete)               \
    X(parse_options_reset_resources)      \
    X(parse_options_set_islands_ok)       \
    X(parse_options_set_linkage_limit)    \
    X(parse_options_set_max_null_count)   \
    X(parse_options_set_max_parse_time)   \
    X(parse_options_set_min_null_count)   \
    X(parse_options_set_repeatable_rand)  \
    X(parse_options_set_spell_guess)      \
    X(parse_options_set_verbosity)        \
    X(parse_options_timer_expired)        \
    X(sentence_create)                    \
    X(sentence_delete)                    \
    X(sentence_length)                    \
    X(sentence_num_valid_linkages)        \
    X(sentence_parse)                     \
    X(sentence_split)

struct LinkGrammarLibrary {
#define VIVEVOD_LINK_GRAMMAR_MEMBER(name) decltype(&::name) name = nullptr;
    VIVEVOD_LINK_GRAMMAR_FUNCTIONS(VIVEVOD_LINK_GRAMMAR_MEMBER)
#undef VIVEVOD_LINK_GRAMMAR_MEMBER
};

// Set, before the shared dictionary is made, once the library and all its functions are found;
// every call into the library follows a dictionary that was made.
const LinkGrammarLibrary* linkGrammar = nullptr;

// The library and its functions; nothing, with the reason logged, when it or one of them is
// missing.
const LinkGrammarLibrary* loadLibrary() {
    const OpenedFunctions<LinkGrammarLibrary>& opened =
        openOnce<LinkGrammarLibrary>([](LinkGrammarLibrary& functions, QString& why) {
            DynamicLibrary library{"liblink-grammar.so.5"};
#define VIVEVOD_LINK_GRAMMAR_RESOLVE(name) \
    &&library.resolve(functions.name, #name, "link grammar", why)
            return DynamicLibrary::openAll({&library}, "link grammar", why) &&
                   (true VIVEVOD_LINK_GRAMMAR_FUNCTIONS(VIVEVOD_LINK_GRAMMAR_RESOLVE));
#undef VIVEVOD_LINK_GRAMMAR_RESOLVE
        });
    if (!opened.ok) {
        qCWarning(lcTagger) << opened.why;
        return nullptr;
    }
    return &opened.functions;
}

// The library's messages can quote the sentence: only their severity is logged.
void handleMessage(lg_errinfo* info, void*) {
    qCDebug(lcTagger) << "link grammar message of severity" << int(info->severity);
}

// Guards the library's process-wide settings while a dictionary or parse options are made: the
// verbosity and debug switches, which making parse options resets.
std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

Dictionary sharedDictionary() {
    static const Dictionary dictionary = []() -> Dictionary {
        linkGrammar = loadLibrary();
        if (linkGrammar == nullptr) {
            return nullptr;
        }
        const std::lock_guard lock(settingsMutex());
        linkGrammar->lg_error_set_handler(handleMessage, nullptr);
        // The installed dictionary by its full path: given only a language, the library would
        // look in the working folder first.
        Dictionary opened = linkGrammar->dictionary_create_lang(VIVEVOD_LINK_GRAMMAR_DATA "/en");
        if (opened == nullptr) {
            qCWarning(lcTagger) << "the English link grammar dictionary could not be opened";
        }
        return opened;
    }();
    return dictionary;
}

// The parse options of the calling thread, made on its first parse. Their limits are set for each
// parse, since parsers with different limits may share a thread.
class ThreadOptions {
  public:
    ThreadOptions() {
        const std::lock_guard lock(settingsMutex());
        linkGrammar->lg_error_set_handler(handleMessage, nullptr);
        m_options = linkGrammar->parse_options_create();
        linkGrammar->parse_options_set_verbosity(m_options, 0);
        linkGrammar->parse_options_set_spell_guess(m_options, 0);
        linkGrammar->parse_options_set_islands_ok(m_options, false);
        linkGrammar->parse_options_set_repeatable_rand(m_options, true);
    }
    ~ThreadOptions() { linkGrammar->parse_options_delete(m_options); }

    ThreadOptions(const ThreadOptions&) = delete;
    ThreadOptions& operator=(const ThreadOptions&) = delete;

    Parse_Options get() const { return m_options; }

  private:
    Parse_Options m_options = nullptr;
};

Parse_Options threadOptions() {
    thread_local const ThreadOptions options;
    return options.get();
}

// The open class named by a word's subscript in the English dictionary ("dogs.n", "bark.v",
// "black.a", "twice.e", "Mara.f"); none for the other subscripts, which mark function words,
// names of units and the like.
std::optional<WordClass> classOfSubscript(std::string_view subscript) {
    const std::string_view head = subscript.substr(0, subscript.find('-'));
    if (head == "n" || head == "s" || head == "u" || head == "m" || head == "f" || head == "b" ||
        head == "l" || head == "o") {
        return WordClass::noun;  // common nouns, given names, places and organisations
    }
    if (head == "v" || head == "q" || head == "w" || head == "g") {
        return WordClass::verb;  // verbs, verbs of saying, and gerunds
    }
    if (head == "a") {
        return WordClass::adjective;
    }
    if (head == "e" || head == "ee") {
        return WordClass::adverb;
    }
    return std::nullopt;
}

// The subscript of a word as the linkage writes it: "dogs.n", "GUNSHOT[!<ALL-UPPER>].n",
// "Dr..x". A guess without a class ("Okafor[!<CAPITALIZED-WORDS>]") and an unlinked word
// ("[across]") have none.
std::string_view subscriptOf(std::string_view written) {
    const std::size_t dot = written.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= written.size()) {
        return {};
    }
    const std::string_view subscript = written.substr(dot + 1);
    if (subscript.find(']') != std::string_view::npos) {
        return {};
    }
    return subscript;
}

LinkGrammarParser::Shape shapeOf(const Linkage linkage) {
    bool fragment = false;
    const std::size_t links = linkGrammar->linkage_get_num_links(linkage);
    for (std::size_t i = 0; i < links; ++i) {
        if (linkGrammar->linkage_get_link_lword(linkage, i) != 0) {
            continue;
        }
        const std::string_view label = linkGrammar->linkage_get_link_label(linkage, i);
        if (label.starts_with("WV")) {
            return LinkGrammarParser::Shape::clause;
        }
        fragment = fragment || label.starts_with("Wa");
    }
    return fragment ? LinkGrammarParser::Shape::fragment : LinkGrammarParser::Shape::other;
}

LinkGrammarParser::Reading readingOf(const Linkage linkage) {
    LinkGrammarParser::Reading reading;
    reading.shape = shapeOf(linkage);
    const std::size_t count = linkGrammar->linkage_get_num_words(linkage);
    std::vector<bool> linked(count, false);
    const std::size_t links = linkGrammar->linkage_get_num_links(linkage);
    for (std::size_t i = 0; i < links; ++i) {
        const std::size_t left = linkGrammar->linkage_get_link_lword(linkage, i);
        const std::size_t right = linkGrammar->linkage_get_link_rword(linkage, i);
        if (left < count) {
            linked[left] = true;
        }
        if (right < count) {
            linked[right] = true;
        }
    }
    for (std::size_t w = 0; w < count; ++w) {
        // The English dictionary gives small negative costs for where a phrase attaches ("stares
        // at the sea" as a noun with its phrase), which say nothing about word classes.
        reading.cost += std::max(0.0, double(linkGrammar->linkage_get_disjunct_cost(linkage, w)));
        LinkGrammarParser::Word word;
        word.byteStart = qsizetype(linkGrammar->linkage_get_word_byte_start(linkage, w));
        word.byteEnd = qsizetype(linkGrammar->linkage_get_word_byte_end(linkage, w));
        if (word.byteEnd <= word.byteStart) {
            continue;  // the boundary words
        }
        word.linked = linked[w];
        if (word.linked) {
            if (const char* written = linkGrammar->linkage_get_word(linkage, w)) {
                word.wordClass = classOfSubscript(subscriptOf(written));
            }
        } else {
            ++reading.unlinkedWords;
        }
        reading.words.push_back(word);
    }
    return reading;
}

// Frees a sentence on every path.
struct SentenceHolder {
    Sentence sentence = nullptr;
    ~SentenceHolder() {
        if (sentence != nullptr) {
            linkGrammar->sentence_delete(sentence);
        }
    }
};

}  // namespace

LinkGrammarParser::LinkGrammarParser() = default;

LinkGrammarParser::LinkGrammarParser(Limits limits) : m_limits(limits) {}

bool LinkGrammarParser::available() {
    return sharedDictionary() != nullptr;
}

LinkGrammarParser::Result LinkGrammarParser::parse(const QByteArray& sentence) const {
    Result result;
    const Dictionary dictionary = sharedDictionary();
    if (dictionary == nullptr) {
        result.outcome = Outcome::unavailable;
        return result;
    }
    const Parse_Options options = threadOptions();
    if (options == nullptr || sentence.isEmpty() ||
        std::memchr(sentence.constData(), 0, std::size_t(sentence.size())) != nullptr) {
        return result;
    }
    SentenceHolder holder{linkGrammar->sentence_create(sentence.constData(), dictionary)};
    if (holder.sentence == nullptr || linkGrammar->sentence_split(holder.sentence, options) < 0) {
        return result;
    }
    // The boundary words the English dictionary adds at both ends are not counted.
    if (linkGrammar->sentence_length(holder.sentence) - 2 > m_limits.maximumWords) {
        result.outcome = Outcome::tooLong;
        return result;
    }
    linkGrammar->parse_options_set_linkage_limit(options, std::max(1, m_limits.maximumReadings));
    linkGrammar->parse_options_set_max_parse_time(options, std::max(1, m_limits.maximumSeconds));
    bool timedOut = false;
    const auto parseWithUnlinked = [&](int minimum, int maximum) {
        linkGrammar->parse_options_set_min_null_count(options, minimum);
        linkGrammar->parse_options_set_max_null_count(options, maximum);
        linkGrammar->parse_options_reset_resources(options);
        const int found = linkGrammar->sentence_parse(holder.sentence, options);
        timedOut = linkGrammar->parse_options_timer_expired(options);
        return found;
    };
    int found = parseWithUnlinked(0, 0);
    if (found == 0 && !timedOut && m_limits.maximumUnlinkedWords > 0 &&
        linkGrammar->sentence_length(holder.sentence) - 2 <= m_limits.maximumWordsForUnlinked) {
        found = parseWithUnlinked(1, m_limits.maximumUnlinkedWords);
    }
    if (timedOut) {
        result.outcome = Outcome::timedOut;
        return result;
    }
    if (found <= 0) {
        return result;
    }
    const int valid = std::min(linkGrammar->sentence_num_valid_linkages(holder.sentence),
                               std::max(1, m_limits.maximumReadings));
    for (int k = 0; k < valid; ++k) {
        const Linkage linkage =
            linkGrammar->linkage_create(LinkageIdx(k), holder.sentence, options);
        if (linkage == nullptr) {
            continue;
        }
        if (linkGrammar->linkage_get_violation_name(linkage) == nullptr) {
            result.readings.push_back(readingOf(linkage));
        }
        linkGrammar->linkage_delete(linkage);
    }
    result.outcome = result.readings.empty() ? Outcome::unparsed : Outcome::parsed;
    return result;
}

}  // namespace vivevod
