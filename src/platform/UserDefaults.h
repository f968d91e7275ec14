#pragma once

#include "json/JSONValue.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vivevod {

// The application's preferences: typed values under string keys ("vivevod.autosaveEnabled"),
// kept as one JSON object in the configuration folder, with a registration domain of defaults
// that is never stored.
//
// Reading follows the usual preference semantics. A key's value is the stored one, else the
// registered default, else none: objectForKey() is absent only then. The typed getters give
// fixed results for an absent or mistyped value: boolForKey() false, integerForKey() and
// doubleForKey() 0, stringForKey() and stringArrayForKey() none. Numbers and booleans convert
// into each other (non-zero is true), and boolForKey() reads the strings "YES", "true" and "1"
// (any case) as true; stringForKey() spells numbers.
//
// Every change that alters a value emits changed(key) at once, so every window can follow, and
// schedules one write of the file (atomic, on the next turn of the event loop; synchronize()
// writes at once and the destructor writes what is pending). A file that cannot be read is never
// overwritten: it is moved aside to "<name>.unreadable" before the first write, and loadError()
// says why it was not read.
//
// Main thread only.
class UserDefaults : public QObject {
    Q_OBJECT
  public:
    // The preferences kept in `filePath` (read now; a missing file is an empty store).
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    // The process-wide store: "defaults.json" in the application's configuration folder, or in
    // the temporary folder when that cannot be resolved. Created on first use (after the
    // application's name is set) and kept for the life of the process.
    static UserDefaults& standard();

    const QString& filePath() const { return m_filePath; }
    const std::optional<QString>& loadError() const { return m_loadError; }

    // Adds to the registration domain (later registrations of a key win). Registered values
    // answer reads of keys that hold nothing; they are not stored and emit nothing.
    void registerDefaults(const JSONObject& defaults);

    std::optional<JSONValue> objectForKey(const QString& key) const;
    // Whether a value is stored under `key` (the registered defaults do not count): for a
    // reader with an unset value of its own, whoever registered the key.
    bool hasStoredValue(const QString& key) const;
    bool boolForKey(const QString& key) const;
    std::int64_t integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;
    std::optional<std::vector<QString>> stringArrayForKey(const QString& key) const;

    // Stores `value` under `key`; a null value removes the key.
    void setValue(const QString& key, const JSONValue& value);
    void setBool(const QString& key, bool value) { setValue(key, JSONValue(value)); }
    void setInteger(const QString& key, std::int64_t value) { setValue(key, JSONValue(value)); }
    void setDouble(const QString& key, double value) { setValue(key, JSONValue(value)); }
    void setString(const QString& key, const QString& value) { setValue(key, JSONValue(value)); }
    void setStringArray(const QString& key, const std::vector<QString>& value);
    void removeObject(const QString& key);

    // Writes pending changes now. False (with a warning logged) when the file cannot be written.
    bool synchronize();

  signals:
    void changed(const QString& key);

  private:
    void load();
    void scheduleWrite();

    QString m_filePath;
    JSONObject m_stored;
    JSONObject m_registered;
    std::optional<QString> m_loadError;
    bool m_unreadableFileInPlace = false;
    bool m_dirty = false;
    bool m_writeScheduled = false;
};

}  // namespace vivevod
