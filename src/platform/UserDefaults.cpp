/*
 * Keeps two maps, stored and registered, and answers reads from the stored one first; the typed
 * getters convert whatever objectForKey() returns. A change updates the map in memory, queues a
 * write and then announces the key, and synchronize() later writes the whole stored map as one
 * JSON object. What load() found decides how the first write goes: a file it could not use is
 * moved aside before a new one is written.
 */
#include "platform/UserDefaults.h"

#include "json/JsonDocument.h"
#include "json/JsonWriter.h"
#include "platform/PlatformLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <limits>

namespace vivevod {
namespace {

// Preferences are small; a larger file is not ours to read.
constexpr qsizetype maxFileBytes = qsizetype(16) << 20;

// Booleans count as 1 or 0. Integers beyond 2^53 in size may be rounded by the conversion to
// double, so integerForKey() reads those kinds itself first. Text gives none here; the getters
// that accept it parse it themselves.
std::optional<double> numberOf(const JSONValue& value) {
    if (const auto* v = value.asBool()) {
        return *v ? 1.0 : 0.0;
    }
    if (const auto* v = value.asInt()) {
        return double(*v);
    }
    if (const auto* v = value.asUInt()) {
        return double(*v);
    }
    if (const auto* v = value.asDouble()) {
        return *v;
    }
    return std::nullopt;
}

}  // namespace

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : QObject(parent), m_filePath(std::move(filePath)) {
    load();
}

// A queued timer call is dropped together with its context object, so a change made in the last
// turn would be lost without this write.
UserDefaults::~UserDefaults() {
    if (m_dirty) {
        synchronize();
    }
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* shared = [] {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        if (folder.isEmpty()) {
            folder = QDir::tempPath();
        }
        return new UserDefaults(QDir(folder).filePath(QStringLiteral("defaults.json")));
    }();
    return *shared;
}

void UserDefaults::load() {
    QFile file(m_filePath);
    if (!file.exists()) {
        return;
    }
    const auto unreadable = [this](const QString& why) {
        m_loadError = why;
        m_unreadableFileInPlace = true;
        qCWarning(lcPlatform,
                  "user defaults: %s; the file is kept and moved aside on the next "
                  "write",
                  qPrintable(why));
    };
    if (file.size() > maxFileBytes) {
        unreadable(QStringLiteral("the file is larger than %1 bytes").arg(maxFileBytes));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable(QStringLiteral("the file cannot be opened (%1)").arg(file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    auto document = json::Document::parse(bytes);
    if (!document) {
        unreadable(QStringLiteral("the file is not valid JSON"));
        return;
    }
    const JSONValue root = JSONValue::fromJson(document->root());
    const JSONObject* object = root.asObject();
    if (!object) {
        unreadable(QStringLiteral("the file does not hold a JSON object"));
        return;
    }
    m_stored = *object;
}

void UserDefaults::registerDefaults(const JSONObject& defaults) {
    for (const auto& [key, value] : defaults) {
        m_registered.insert_or_assign(key, value);
    }
}

std::optional<JSONValue> UserDefaults::objectForKey(const QString& key) const {
    if (const auto it = m_stored.find(key); it != m_stored.end()) {
        return it->second;
    }
    if (const auto it = m_registered.find(key); it != m_registered.end()) {
        return it->second;
    }
    return std::nullopt;
}

bool UserDefaults::hasStoredValue(const QString& key) const {
    return m_stored.find(key) != m_stored.end();
}

bool UserDefaults::boolForKey(const QString& key) const {
    const auto value = objectForKey(key);
    if (!value) {
        return false;
    }
    if (const auto number = numberOf(*value)) {
        return *number != 0;
    }
    if (const auto* text = value->asString()) {
        const QString t = text->trimmed();
        // No other text is true: the text "2" reads as false although the number 2 reads as true.
        return t.compare(u"yes", Qt::CaseInsensitive) == 0 ||
               t.compare(u"true", Qt::CaseInsensitive) == 0 || t == u"1";
    }
    return false;
}

std::int64_t UserDefaults::integerForKey(const QString& key) const {
    const auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
    // Integers are returned as they are, since a detour through double would turn 9007199254740993
    // into 9007199254740992.
    if (const auto* v = value->asInt()) {
        return *v;
    }
    if (const auto* v = value->asUInt()) {
        return *v > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : std::int64_t(*v);
    }
    std::optional<double> number = numberOf(*value);
    if (!number) {
        if (const auto* text = value->asString()) {
            bool ok = false;
            const double parsed = text->trimmed().toDouble(&ok);
            if (ok) {
                number = parsed;
            }
        }
    }
    // NaN would pass both range checks below, and converting it to an integer is undefined, so it
    // is stopped here; infinities give 0 too, not a limit.
    if (!number || !std::isfinite(*number)) {
        return 0;
    }
    // The nearest double to this literal is 2^63, one more than the largest int64. Comparing with
    // >= therefore catches 2^63 itself, whose cast would be undefined. What passes is cut towards
    // zero: 2.9 gives 2 and -2.9 gives -2.
    constexpr double limit = 9223372036854775807.0;
    if (*number >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (*number <= -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return std::int64_t(*number);
}

double UserDefaults::doubleForKey(const QString& key) const {
    const auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
    if (const auto number = numberOf(*value)) {
        return *number;
    }
    if (const auto* text = value->asString()) {
        bool ok = false;
        const double parsed = text->trimmed().toDouble(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const {
    const auto value = objectForKey(key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto* text = value->asString()) {
        return *text;
    }
    if (const auto* v = value->asInt()) {
        return QString::number(*v);
    }
    if (const auto* v = value->asUInt()) {
        return QString::number(*v);
    }
    if (const auto* v = value->asDouble()) {
        // Seventeen significant digits are enough to read the same double back, at the price of
        // longer spellings: 0.1 becomes 0.10000000000000001.
        return QString::number(*v, 'g', 17);
    }
    return std::nullopt;
}

std::optional<std::vector<QString>> UserDefaults::stringArrayForKey(const QString& key) const {
    const auto value = objectForKey(key);
    const JSONValue::Array* array = value ? value->asArray() : nullptr;
    if (!array) {
        return std::nullopt;
    }
    std::vector<QString> strings;
    strings.reserve(array->size());
    for (const JSONValue& item : *array) {
        const QString* text = item.asString();
        if (!text) {
            return std::nullopt;
        }
        strings.push_back(*text);
    }
    return strings;
}

void UserDefaults::setValue(const QString& key, const JSONValue& value) {
    if (value.isNull()) {
        removeObject(key);
        return;
    }
    const auto it = m_stored.find(key);
    // Compared with the stored value only: setting a key to its registered default still stores
    // it, and the stored value then outlives a later change of that default.
    if (it != m_stored.end() && it->second == value) {
        return;
    }
    m_stored.insert_or_assign(key, value);
    scheduleWrite();
    // Emitted last, so a directly connected observer that reads the key gets the new value.
    emit changed(key);
}

void UserDefaults::setStringArray(const QString& key, const std::vector<QString>& value) {
    JSONValue::Array array;
    array.reserve(value.size());
    for (const QString& item : value) {
        array.emplace_back(item);
    }
    setValue(key, JSONValue(std::move(array)));
}

void UserDefaults::removeObject(const QString& key) {
    const auto it = m_stored.find(key);
    if (it == m_stored.end()) {
        return;
    }
    m_stored.erase(it);
    scheduleWrite();
    emit changed(key);
}

// m_dirty says that memory is ahead of the file, m_writeScheduled that a timer is pending. Three
// changes in one turn thus share one timer and one write, and a synchronize() in between leaves
// the timer nothing to do.
void UserDefaults::scheduleWrite() {
    m_dirty = true;
    if (m_writeScheduled) {
        return;
    }
    m_writeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before writing, so that after a failed write the next change can queue another
        // try; m_dirty stays set until one succeeds.
        m_writeScheduled = false;
        if (m_dirty) {
            synchronize();
        }
    });
}

bool UserDefaults::synchronize() {
    if (!m_dirty) {
        return true;
    }
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcPlatform, "user defaults: cannot create the folder of the preferences file");
        return false;
    }
    if (m_unreadableFileInPlace) {
        const QString aside = m_filePath + QStringLiteral(".unreadable");
        // QFile::rename() refuses an existing target, so a copy set aside earlier has to go first;
        // only the latest is kept.
        QFile::remove(aside);
        if (!QFile::rename(m_filePath, aside)) {
            qCWarning(lcPlatform,
                      "user defaults: cannot move the unreadable preferences file "
                      "aside; nothing is written");
            return false;
        }
        // Later writes must not move a good file aside, so the flag goes as soon as the rename is
        // done, even if the write below fails.
        m_unreadableFileInPlace = false;
    }
    json::Writer writer(json::Writer::Style::Pretty);
    JSONValue(m_stored).toJson(writer);
    auto bytes = writer.finish();
    if (!bytes) {
        qCWarning(lcPlatform, "user defaults: a value cannot be written as JSON");
        return false;
    }
    QSaveFile file(m_filePath);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a short
    // write or a failed commit leaves the previous file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
        qCWarning(lcPlatform, "user defaults: cannot write the preferences file (%s)",
                  qPrintable(file.errorString()));
        return false;
    }
    m_dirty = false;
    return true;
}

}  // namespace vivevod
