#pragma once

#include "analysis/Utf16Range.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class Hunspell;

namespace vivevod {

// Spell checking with Hunspell and an installed dictionary: the one of the writer's language
// when there is one, US English otherwise (writerDictionary). Words are found with ICU's word
// breaks and reported as UTF-16 ranges of the text. "Ignore" lasts for the rest of the
// process (an in-memory set shared by every window); "learn" adds the word to the writer's
// personal dictionary, a text file of one word a line kept in the configuration folder and
// written atomically.
//
// Without a dictionary the checker is unavailable: it finds no misspellings and offers no
// suggestions.
//
// Main thread only (one process-wide instance; Hunspell is not thread-safe); the process-wide
// one may be loaded on a worker thread first (loadInBackground).
class SpellChecker {
  public:
    // One installed Hunspell dictionary: its two files and its name ("de_DE").
    struct Dictionary {
        QString name;
        QString affixPath;
        QString dictionaryPath;
        friend bool operator==(const Dictionary&, const Dictionary&) = default;
    };

    // The dictionary for a writer whose locales are `localeNames` (most wanted first; POSIX
    // forms such as "pt_BR.UTF-8@euro" or BCP 47 ones such as "pt-BR"), among the "<name>.aff"
    // and "<name>.dic" pairs in `folders` (the first folder that has a name wins). For each
    // locale in turn: its language and region ("pt_BR"), its language alone ("pt"), then any
    // dictionary of its language ("pt_PT", the first by name). Without any, "en_US"; none when
    // not even that is installed. "C" and "POSIX" name no language.
    static std::optional<Dictionary> findDictionary(const QStringList& localeNames,
                                                    const QStringList& folders);
    // The writer's locales: the variables LC_ALL, LC_MESSAGES and LANG (those set, in that
    // order), then the system locale's name.
    static QStringList writerLocaleNames();
    // Where Hunspell dictionaries are installed: the folders of the DICPATH variable (Hunspell's
    // own search path), then /usr/share/hunspell.
    static QStringList dictionaryFolders();
    // findDictionary() for the writer's locales in the installed folders.
    static std::optional<Dictionary> writerDictionary();

    // The process-wide checker: writerDictionary() (read when it is made), the personal
    // dictionary "personal-dictionary.txt" in the application's configuration folder. Loads it
    // on first use (some 100 ms) or waits for a load in the background to finish.
    static SpellChecker& shared();
    // Starts loading the process-wide checker on a worker thread, once per process, so that the
    // main thread need not wait for the dictionary; isLoaded() tells when shared() is at hand.
    static void loadInBackground();
    static bool isLoaded();

    SpellChecker(const QString& affixPath, const QString& dictionaryPath,
                 QString personalDictionaryPath);
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    bool isAvailable() const { return m_hunspell != nullptr; }

    // Whether a single word is spelled correctly (ignored and learnt words are).
    bool isCorrect(const QString& word) const;
    // The misspelled words of `text`, in text order. Words with digits are not checked.
    std::vector<Utf16Range> findMisspellings(const QString& text) const;
    // Guesses for the whole word; empty when there are none.
    QStringList suggestions(const QString& word) const;
    // Stops reporting `word` for the rest of the process.
    void ignoreWord(const QString& word);
    // Adds `word` to the personal dictionary (kept across launches). False when the personal
    // dictionary cannot be written; the word is still accepted for this process.
    bool learnWord(const QString& word);

  private:
    std::string encode(const QString& word) const;
    QString decode(const std::string& word) const;
    static QString normalized(const QString& word);

    std::unique_ptr<Hunspell> m_hunspell;
    bool m_utf8 = true;
    QString m_personalPath;
    QStringList m_personalWords;
    QSet<QString> m_ignored;
};

}  // namespace vivevod
