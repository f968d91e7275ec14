/*
 * Checks spelling with Hunspell, using ICU to split text into words. shared() picks a dictionary
 * from the locale names and the folders, then builds one checker for the process, which also reads
 * the personal word list. findMisspellings() passes each word made of letters to isCorrect(), and
 * suggestions() asks Hunspell for replacements. Words are normalized and encoded before they reach
 * Hunspell, so that ignored, learned and checked words compare alike. Without a dictionary every
 * word counts as correct.
 */
#include "platform/SpellChecker.h"

#include "platform/PlatformLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThreadPool>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <hunspell/hunspell.hxx>

#include <atomic>
#include <map>
#include <mutex>

namespace vivevod {

namespace {

// Words longer than this are not checked (Hunspell's own limit is 100 bytes).
constexpr qsizetype maximumWordLength = 90;

// Lets isLoaded() answer without entering shared(), which would block while the dictionary loads.
std::atomic<bool> sharedLoaded{false};

// "pt_BR.UTF-8@euro" and "pt-BR" give "pt_BR"; "C", "POSIX" and anything that is not a
// language code give nothing.
QString localeCore(const QString& localeName) {
    QString core = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    core.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString language = core.section(QLatin1Char('_'), 0, 0);
    if (language.size() < 2 || language.size() > 3 || language == QLatin1String("C") ||
        core == QLatin1String("POSIX")) {
        return {};
    }
    for (const QChar c : language) {
        if (!c.isLetter() || c.unicode() > 0x7f) {
            return {};
        }
    }
    return core;
}

}  // namespace

// Takes the locale names in order and tries three matches for each before the next: the full name,
// the bare language, then any region of that language. With only pt_BR installed, "pt_PT" ends at
// pt_BR. A regional match for an earlier name therefore beats an exact match for a later one.
// en_US is the last resort, and nothing is returned if that is missing too.
std::optional<SpellChecker::Dictionary> SpellChecker::findDictionary(const QStringList& localeNames,
                                                                     const QStringList& folders) {
    // Each installed name once, from the first folder that has both of its files.
    std::map<QString, Dictionary> installed;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& affix :
             dir.entryList({QStringLiteral("*.aff")}, QDir::Files, QDir::Name)) {
            // Cuts ".aff", four characters, so "en_US.aff" gives "en_US".
            const QString name = affix.chopped(4);
            const QString words = dir.filePath(name + QStringLiteral(".dic"));
            if (!installed.contains(name) && QFileInfo(words).isFile()) {
                installed.emplace(name, Dictionary{name, dir.filePath(affix), words});
            }
        }
    }
    const auto named = [&installed](const QString& name) -> std::optional<Dictionary> {
        const auto it = installed.find(name);
        return it == installed.end() ? std::nullopt : std::optional<Dictionary>(it->second);
    };
    for (const QString& localeName : localeNames) {
        const QString core = localeCore(localeName);
        if (core.isEmpty()) {
            continue;
        }
        const QString language = core.section(QLatin1Char('_'), 0, 0);
        if (auto exact = named(core)) {
            return exact;
        }
        if (auto bare = named(language)) {
            return bare;
        }
        const QString prefix = language + QLatin1Char('_');
        // The map is sorted by name, so among several regions the alphabetically first is chosen
        // whatever the folder order.
        for (const auto& [name, dictionary] : installed) {
            if (name.startsWith(prefix)) {
                return dictionary;
            }
        }
    }
    return named(QStringLiteral("en_US"));
}

// Strongest first, as findDictionary() stops at the first name that matches: LC_ALL overrides
// LC_MESSAGES, which overrides LANG. Qt's system locale comes last and covers the case where none
// is set.
QStringList SpellChecker::writerLocaleNames() {
    QStringList names;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) {
            names.append(value);
        }
    }
    names.append(QLocale::system().name());
    return names;
}

// Folders from DICPATH, separated by colons, come before the system folder, so a dictionary there
// replaces the system one of the same name.
QStringList SpellChecker::dictionaryFolders() {
    QStringList folders;
    for (const QString& folder :
         qEnvironmentVariable("DICPATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        folders.append(folder);
    }
    folders.append(QStringLiteral("/usr/share/hunspell"));
    return folders;
}

std::optional<SpellChecker::Dictionary> SpellChecker::writerDictionary() {
    return findDictionary(writerLocaleNames(), dictionaryFolders());
}

SpellChecker& SpellChecker::shared() {
    // Built by the first caller; others arriving meanwhile wait for it. With no dictionary found,
    // the empty paths make the constructor leave checking off.
    static SpellChecker checker = [] {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        if (folder.isEmpty()) {
            folder = QDir::tempPath();
        }
        const std::optional<Dictionary> dictionary = writerDictionary();
        if (dictionary) {
            qCInfo(lcPlatform, "spell checker: dictionary %s", qUtf8Printable(dictionary->name));
        }
        return SpellChecker(dictionary ? dictionary->affixPath : QString(),
                            dictionary ? dictionary->dictionaryPath : QString(),
                            folder + QStringLiteral("/personal-dictionary.txt"));
    }();
    // Stored after construction. The release pairs with the acquire in isLoaded(), so a thread
    // that reads true also sees the finished checker.
    sharedLoaded.store(true, std::memory_order_release);
    return checker;
}

void SpellChecker::loadInBackground() {
    static std::once_flag started;
    std::call_once(started, [] {
        // The global pool waits for the load before the application's end.
        QThreadPool::globalInstance()->start([] { shared(); });
    });
}

bool SpellChecker::isLoaded() {
    return sharedLoaded.load(std::memory_order_acquire);
}

// Leaves m_hunspell null when either file is missing; the other methods test for that.
SpellChecker::SpellChecker(const QString& affixPath, const QString& dictionaryPath,
                           QString personalDictionaryPath)
    : m_personalPath(std::move(personalDictionaryPath)) {
    if (!QFileInfo::exists(affixPath) || !QFileInfo::exists(dictionaryPath)) {
        qCWarning(lcPlatform, "spell checker: no dictionary installed; spell checking is off");
        return;
    }
    m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(affixPath).constData(),
                                            QFile::encodeName(dictionaryPath).constData());
    // Has to be known before the personal words are added below, since encode() depends on it.
    m_utf8 =
        QString::fromStdString(m_hunspell->get_dict_encoding()).toUpper() == QLatin1String("UTF-8");
    QFile personal(m_personalPath);
    if (personal.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : personal.readAll().split('\n')) {
            const QString word = QString::fromUtf8(line).trimmed();
            // Blank lines and repeats are skipped, so m_personalWords holds each word once.
            if (!word.isEmpty() && !m_personalWords.contains(word)) {
                m_personalWords.append(word);
                m_hunspell->add(encode(word));
            }
        }
    }
}

SpellChecker::~SpellChecker() = default;

// Brings typed and typographic apostrophes together: "don’t" becomes "don't", so ignoring one form
// covers both.
QString SpellChecker::normalized(const QString& word) {
    QString result = word;
    result.replace(QChar(0x2019), QLatin1Char('\''));  // typographic apostrophe
    return result;
}

// Hunspell takes and returns bytes in the dictionary's encoding; decode() is the way back.
std::string SpellChecker::encode(const QString& word) const {
    if (m_utf8) {
        return word.toStdString();
    }
    QStringEncoder encoder(QStringConverter::Latin1);
    return QByteArray(encoder(word)).toStdString();
}

QString SpellChecker::decode(const std::string& word) const {
    return m_utf8 ? QString::fromStdString(word)
                  : QString::fromLatin1(word.data(), qsizetype(word.size()));
}

// Answers true whenever no judgement is possible: no dictionary, an empty word or one that is too
// long. Callers thus mark only words Hunspell really rejected.
bool SpellChecker::isCorrect(const QString& word) const {
    if (!m_hunspell) {
        return true;
    }
    const QString w = normalized(word);
    if (w.isEmpty() || w.size() > maximumWordLength || m_ignored.contains(w)) {
        return true;
    }
    return m_hunspell->spell(encode(w));
}

std::vector<Utf16Range> SpellChecker::findMisspellings(const QString& text) const {
    std::vector<Utf16Range> ranges;
    if (!m_hunspell || text.isEmpty()) {
        return ranges;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getUS(), status));
    if (U_FAILURE(status)) {
        return ranges;
    }
    // QString and ICU both count in UTF-16 units, so the boundaries index `text` directly. The
    // iterator refers to this string, which must stay unchanged during the loop.
    const icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()),
                                     int32_t(text.size()));
    words->setText(unicode);
    int32_t start = words->first();
    // `start = end` stands in the loop header so that it also runs after `continue`; otherwise the
    // next word would begin at a skipped space.
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE;
         start = end, end = words->next()) {
        // Only words made of letters: numbers and punctuation have other rule statuses.
        const int32_t ruleStatus = words->getRuleStatus();
        if (ruleStatus < UBRK_WORD_LETTER || ruleStatus >= UBRK_WORD_LETTER_LIMIT) {
            continue;
        }
        const QString word = text.mid(start, end - start);
        // ICU counts a mix such as "mp3" as a letter word, so digits are looked for separately and
        // such words are left alone.
        bool hasDigit = false;
        for (const QChar c : word) {
            hasDigit = hasDigit || c.isDigit();
        }
        if (!hasDigit && !isCorrect(word)) {
            ranges.push_back(Utf16Range{start, end - start});
        }
    }
    return ranges;
}

// Empty without a dictionary and for words that isCorrect() would not check because of their
// length.
QStringList SpellChecker::suggestions(const QString& word) const {
    QStringList result;
    const QString w = normalized(word);
    if (!m_hunspell || w.isEmpty() || w.size() > maximumWordLength) {
        return result;
    }
    for (const std::string& guess : m_hunspell->suggest(encode(w))) {
        result.append(decode(guess));
    }
    return result;
}

// Held in memory only; unlike learnWord(), this writes nothing to disk.
void SpellChecker::ignoreWord(const QString& word) {
    m_ignored.insert(normalized(word));
}

bool SpellChecker::learnWord(const QString& word) {
    const QString w = normalized(word).trimmed();
    // The personal file has one word per line, so a word with a line break inside would be read
    // back as two.
    if (w.isEmpty() || w.contains(QLatin1Char('\n'))) {
        return false;
    }
    // Told to Hunspell before the file is written, so the word is accepted at once even if saving
    // fails.
    if (m_hunspell) {
        m_hunspell->add(encode(w));
    }
    if (m_personalWords.contains(w)) {
        return true;
    }
    m_personalWords.append(w);
    // The folder may not exist yet, and QSaveFile does not create it.
    QDir().mkpath(QFileInfo(m_personalPath).absolutePath());
    QSaveFile file(m_personalPath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcPlatform, "spell checker: personal dictionary cannot be written");
        return false;
    }
    // QSaveFile writes to a temporary file, and commit() puts it in place of the old one. A failed
    // write makes commit() return false and leaves the previous file as it was.
    file.write(m_personalWords.join(QLatin1Char('\n')).toUtf8() + '\n');
    return file.commit();
}

}  // namespace vivevod
