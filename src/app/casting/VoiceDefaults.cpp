/*
 * Reads and writes the voice preferences: default tier, narrator and pace, cache cap, reader
 * volume, script titles, cloud consent per script, and prompter settings and frames. Nothing is
 * cached; a getter reads the store and replaces unusable values with a default or none, and a
 * change to a map or list reads it whole, edits it and writes it back. Cloud consent is spread
 * over four keys: allowed scripts, declined scripts, agreed vendors and fingerprints of the
 * disclosure texts. recordCloudConsent() and declineCloud() move a script between these states and
 * keep the keys in step, so callers should prefer them to single writes.
 */
#include "casting/VoiceDefaults.h"

#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vivevod {
namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// A stored map whose every value is a string; none when the key holds anything else.
std::optional<std::map<QString, QString>> stringMap(const UserDefaults& store, const char* name) {
    const std::optional<JSONValue> value = store.objectForKey(key(name));
    if (!value || value->asObject() == nullptr) {
        return std::nullopt;
    }
    std::map<QString, QString> result;
    for (const auto& [entry, item] : *value->asObject()) {
        // One element of another type rejects the whole map rather than being skipped. Callers
        // that go on to write start from an empty map in that case, so their write replaces the
        // unusable value.
        if (item.asString() == nullptr) {
            return std::nullopt;
        }
        result.emplace(entry, *item.asString());
    }
    return result;
}

void writeStringMap(UserDefaults& store, const char* name, const std::map<QString, QString>& map) {
    JSONObject object;
    for (const auto& [entry, text] : map) {
        object.emplace(entry, JSONValue(text));
    }
    store.setValue(key(name), JSONValue(std::move(object)));
}

// A stored list whose every element is a string; none otherwise.
std::optional<std::vector<QString>> stringList(const UserDefaults& store, const char* name) {
    const std::optional<JSONValue> value = store.objectForKey(key(name));
    if (!value || value->asArray() == nullptr) {
        return std::nullopt;
    }
    std::vector<QString> result;
    for (const JSONValue& item : *value->asArray()) {
        if (item.asString() == nullptr) {
            return std::nullopt;
        }
        result.push_back(*item.asString());
    }
    return result;
}

void writeStringList(UserDefaults& store, const char* name, const std::vector<QString>& list) {
    JSONValue::Array array;
    for (const QString& text : list) {
        array.emplace_back(text);
    }
    store.setValue(key(name), JSONValue(std::move(array)));
}

// The consent vendors: project id to a list of vendor ids.
std::optional<std::map<QString, std::vector<QString>>> vendorsMap(const UserDefaults& store) {
    // Follows the same rule as stringMap(): a single project with a malformed list makes the
    // records of all projects unusable, which errs towards asking for consent again.
    const std::optional<JSONValue> value =
        store.objectForKey(key(VoiceDefaults::cloudConsentVendorsKey));
    if (!value || value->asObject() == nullptr) {
        return std::nullopt;
    }
    std::map<QString, std::vector<QString>> result;
    for (const auto& [projectId, item] : *value->asObject()) {
        if (item.asArray() == nullptr) {
            return std::nullopt;
        }
        std::vector<QString> vendors;
        for (const JSONValue& vendor : *item.asArray()) {
            if (vendor.asString() == nullptr) {
                return std::nullopt;
            }
            vendors.push_back(*vendor.asString());
        }
        result.emplace(projectId, std::move(vendors));
    }
    return result;
}

void writeVendorsMap(UserDefaults& store, const std::map<QString, std::vector<QString>>& map) {
    JSONObject object;
    for (const auto& [projectId, vendors] : map) {
        JSONValue::Array array;
        for (const QString& vendor : vendors) {
            array.emplace_back(vendor);
        }
        object.emplace(projectId, JSONValue(std::move(array)));
    }
    store.setValue(key(VoiceDefaults::cloudConsentVendorsKey), JSONValue(std::move(object)));
}

// The consent fingerprints: project id to (vendor id to fingerprint).
using FingerprintMap = std::map<QString, std::map<QString, QString>>;

// All or nothing across both levels. With no usable map, vendorsNeedingConsent() reports every
// vendor it is asked about.
std::optional<FingerprintMap> fingerprintMap(const UserDefaults& store) {
    const std::optional<JSONValue> value =
        store.objectForKey(key(VoiceDefaults::cloudConsentDisclosuresKey));
    if (!value || value->asObject() == nullptr) {
        return std::nullopt;
    }
    FingerprintMap result;
    for (const auto& [projectId, item] : *value->asObject()) {
        if (item.asObject() == nullptr) {
            return std::nullopt;
        }
        std::map<QString, QString> prints;
        for (const auto& [vendor, print] : *item.asObject()) {
            if (print.asString() == nullptr) {
                return std::nullopt;
            }
            prints.emplace(vendor, *print.asString());
        }
        result.emplace(projectId, std::move(prints));
    }
    return result;
}

void writeFingerprintMap(UserDefaults& store, const FingerprintMap& map) {
    JSONObject object;
    for (const auto& [projectId, prints] : map) {
        JSONObject inner;
        for (const auto& [vendor, print] : prints) {
            inner.emplace(vendor, JSONValue(print));
        }
        object.emplace(projectId, JSONValue(std::move(inner)));
    }
    store.setValue(key(VoiceDefaults::cloudConsentDisclosuresKey), JSONValue(std::move(object)));
}

// Takes the list by value and returns the shortened copy, so the caller's list stays intact;
// allowCloud() relies on that to look up the old position. Duplicates of the project are all
// removed.
std::vector<VoiceDefaults::CloudAllowedScript> without(
    std::vector<VoiceDefaults::CloudAllowedScript> scripts, const QString& projectId) {
    std::erase_if(scripts, [&](const auto& script) { return script.projectId == projectId; });
    return scripts;
}

// A JSON number may be held as a signed integer, an unsigned integer or a double, so a stored 1
// and a stored 1.0 both have to be accepted. Strings and Booleans give none.
std::optional<double> numberOf(const JSONValue& value) {
    if (const auto* number = value.asInt()) {
        return double(*number);
    }
    if (const auto* number = value.asUInt()) {
        return double(*number);
    }
    if (const auto* number = value.asDouble()) {
        return *number;
    }
    return std::nullopt;
}

// The shortest text that reads back as the same double, so a frame survives saving and loading
// without drifting: 0.1 stays "0.1".
QString numberText(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

const std::vector<double>& VoiceDefaults::paces() {
    static const std::vector<double> values{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    return values;
}

// The store is held by pointer, which is why const methods of this class can still write
// preferences: they change the store and not this object.
VoiceDefaults::VoiceDefaults() : m_defaults(&UserDefaults::standard()) {}

VoiceTier VoiceDefaults::defaultTier() const {
    const std::optional<QString> raw = m_defaults->stringForKey(key(defaultTierKey));
    // Two stored spellings mean the cloud tier. Any other text, including a different letter case,
    // and a missing value fall back to the on-device tier.
    if (raw && (*raw == QLatin1String("elevenlabs") || *raw == QLatin1String("cloud"))) {
        return VoiceTier::cloud;
    }
    return VoiceTier::onDevice;
}

std::optional<QString> VoiceDefaults::defaultNarrator() const {
    const std::optional<QString> raw = m_defaults->stringForKey(key(defaultNarratorKey));
    if (!raw) {
        return std::nullopt;
    }
    qsizetype start = 0;
    qsizetype end = raw->size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // Trims spaces and tabs only; a line break would stay. For " Ava" followed by a tab, start
    // stops at 1 and end at 4, which leaves "Ava". A value made only of blanks brings start up to
    // end and counts as no narrator.
    while (start < end && blank(raw->at(start))) {
        ++start;
    }
    while (end > start && blank(raw->at(end - 1))) {
        --end;
    }
    if (start == end) {
        return std::nullopt;
    }
    return raw->mid(start, end - start);
}

double VoiceDefaults::defaultPace() const {
    const double pace = m_defaults->doubleForKey(key(defaultPaceKey));
    const auto& known = paces();
    // Exact comparison of doubles works here because multiples of 0.25 have exact binary forms. A
    // stored 0.8 or 3 is not in the list and gives 1.0.
    return std::find(known.begin(), known.end(), pace) != known.end() ? pace : 1.0;
}

std::int64_t VoiceDefaults::cacheCapBytes() const {
    const std::optional<JSONValue> value = m_defaults->objectForKey(key(cacheCapBytesKey));
    if (!value) {
        return defaultCacheCapBytes;
    }
    const std::int64_t cap = m_defaults->integerForKey(key(cacheCapBytesKey));
    // Zero and negative caps are treated like a missing one, so callers get a cap of at least one
    // byte as long as the default is positive.
    return cap >= 1 ? cap : defaultCacheCapBytes;
}

void VoiceDefaults::setScriptTitle(const QString& title, const QString& projectId) const {
    if (projectId.isEmpty()) {
        return;  // a script without a project id keeps no record
    }
    std::map<QString, QString> titles =
        stringMap(*m_defaults, scriptTitlesKey).value_or(std::map<QString, QString>());
    titles[projectId] = title;
    writeStringMap(*m_defaults, scriptTitlesKey, titles);
}

// The untitled text covers three cases: no map, an unusable map, and a project without an entry. A
// title stored as empty is returned as it is.
QString VoiceDefaults::scriptTitle(const QString& projectId) const {
    const auto titles = stringMap(*m_defaults, scriptTitlesKey);
    if (!titles) {
        return untitledScript();
    }
    const auto found = titles->find(projectId);
    return found == titles->end() ? untitledScript() : found->second;
}

std::vector<VoiceDefaults::CloudAllowedScript> VoiceDefaults::cloudAllowedScripts() const {
    const std::optional<JSONValue> value = m_defaults->objectForKey(key(cloudAllowedScriptsKey));
    if (!value || value->asArray() == nullptr) {
        return {};
    }
    // Every element must be a map of strings; otherwise the whole list is unusable.
    for (const JSONValue& item : *value->asArray()) {
        if (item.asObject() == nullptr) {
            return {};
        }
        for (const auto& [entry, text] : *item.asObject()) {
            if (text.asString() == nullptr) {
                return {};
            }
        }
    }
    // The check above has already established that the elements are objects holding only strings,
    // so the pointers dereferenced in this second pass are not null. An entry without a project id
    // is skipped, and one without a title gets the untitled text.
    std::vector<CloudAllowedScript> scripts;
    for (const JSONValue& item : *value->asArray()) {
        const JSONObject& entry = *item.asObject();
        const auto projectId = entry.find(QStringLiteral("projectId"));
        if (projectId == entry.end()) {
            continue;
        }
        const auto title = entry.find(QStringLiteral("title"));
        scripts.push_back({*projectId->second.asString(),
                           title == entry.end() ? untitledScript() : *title->second.asString()});
    }
    return scripts;
}

void VoiceDefaults::saveCloudAllowedScripts(const std::vector<CloudAllowedScript>& scripts) const {
    JSONValue::Array array;
    for (const CloudAllowedScript& script : scripts) {
        JSONObject entry;
        entry.emplace(QStringLiteral("projectId"), JSONValue(script.projectId));
        entry.emplace(QStringLiteral("title"), JSONValue(script.title));
        array.emplace_back(std::move(entry));
    }
    m_defaults->setValue(key(cloudAllowedScriptsKey), JSONValue(std::move(array)));
}

bool VoiceDefaults::isCloudAllowed(const QString& projectId) const {
    // An empty id is refused before the lookup, so even a stored entry with an empty id cannot
    // allow scripts that have no project id.
    if (projectId.isEmpty()) {
        return false;
    }
    const auto scripts = cloudAllowedScripts();
    return std::any_of(scripts.begin(), scripts.end(),
                       [&](const auto& script) { return script.projectId == projectId; });
}

void VoiceDefaults::allowCloud(const QString& projectId, const QString& title) const {
    if (projectId.isEmpty()) {
        return;  // a script without a project id keeps no record
    }
    const std::vector<CloudAllowedScript> scripts = cloudAllowedScripts();
    std::vector<CloudAllowedScript> others = without(scripts, projectId);
    const auto first = std::find_if(scripts.begin(), scripts.end(), [&](const auto& script) {
        return script.projectId == projectId;
    });
    // Allowing a script again updates its title without moving it. With p1, p2, p3 stored and p2
    // allowed again, the others are p1 and p3, the old index is 1, and p2 goes back between them.
    // A new script goes to the end, and duplicates collapse into the first position.
    if (first != scripts.end()) {
        const auto index =
            std::min<std::size_t>(std::size_t(first - scripts.begin()), others.size());
        others.insert(others.begin() + std::ptrdiff_t(index), {projectId, title});
    } else {
        others.push_back({projectId, title});
    }
    saveCloudAllowedScripts(others);
}

// Withdraws the permission and its consent records but leaves the declined list alone. That is the
// difference from declineCloud(), which also marks the script as declined.
void VoiceDefaults::removeCloudAllowed(const QString& projectId) const {
    saveCloudAllowedScripts(without(cloudAllowedScripts(), projectId));
    clearConsent(projectId);
}

std::vector<QString> VoiceDefaults::cloudDeclinedScripts() const {
    return stringList(*m_defaults, cloudDeclinedScriptsKey).value_or(std::vector<QString>());
}

bool VoiceDefaults::isCloudDeclined(const QString& projectId) const {
    const std::vector<QString> declined = cloudDeclinedScripts();
    return std::find(declined.begin(), declined.end(), projectId) != declined.end();
}

// Decides from the allowed list and the fingerprints; the stored vendor list is not consulted. For
// a script that is not allowed, all given vendors need consent. For an allowed one, a vendor needs
// it when it has no fingerprint or when its text has changed since: if only "gemini" was agreed to
// and its text is the same, asking about "gemini" and "elevenlabs" returns "elevenlabs".
std::set<QString> VoiceDefaults::vendorsNeedingConsent(
    const QString& projectId, const std::map<QString, QString>& disclosures) const {
    std::set<QString> needed;
    if (!isCloudAllowed(projectId)) {
        for (const auto& [vendor, text] : disclosures) {
            needed.insert(vendor);
        }
        return needed;
    }
    const FingerprintMap all = fingerprintMap(*m_defaults).value_or(FingerprintMap());
    const auto stored = all.find(projectId);
    for (const auto& [vendor, text] : disclosures) {
        if (stored == all.end()) {
            needed.insert(vendor);
            continue;
        }
        const auto print = stored->second.find(vendor);
        if (print == stored->second.end() || print->second != disclosureFingerprint(text)) {
            needed.insert(vendor);
        }
    }
    return needed;
}

// Consent adds up: vendors agreed to earlier stay, so a stored "elevenlabs" plus a new "gemini"
// leaves both. Going through a set removes duplicates and keeps the stored list sorted.
void VoiceDefaults::recordCloudConsent(const QString& projectId, const QString& title,
                                       const std::map<QString, QString>& disclosures) const {
    if (projectId.isEmpty()) {
        return;  // a script without a project id keeps no record
    }
    auto vendors = vendorsMap(*m_defaults).value_or(std::map<QString, std::vector<QString>>());
    std::set<QString> agreed;
    if (const auto stored = vendors.find(projectId); stored != vendors.end()) {
        agreed.insert(stored->second.begin(), stored->second.end());
    }
    for (const auto& [vendor, text] : disclosures) {
        agreed.insert(vendor);
    }
    vendors[projectId] = std::vector<QString>(agreed.begin(), agreed.end());
    writeVendorsMap(*m_defaults, vendors);

    FingerprintMap prints = fingerprintMap(*m_defaults).value_or(FingerprintMap());
    std::map<QString, QString>& script = prints[projectId];
    for (const auto& [vendor, text] : disclosures) {
        // Overwrites the print of an earlier text, so the consent now stands for the wording just
        // shown. Prints of vendors outside `disclosures` are kept.
        script[vendor] = disclosureFingerprint(text);
    }
    writeFingerprintMap(*m_defaults, prints);

    // The script becomes allowed only after its vendors and prints are written. Until then
    // vendorsNeedingConsent() still returns every vendor for a newly allowed script. Clearing the
    // declined mark keeps the script from being on both lists.
    allowCloud(projectId, title);
    clearDeclined(projectId);
}

// Takes the permission away first, then the consent records, and finally adds the script to the
// declined list unless it is already there. Agreeing later starts without any old vendors or
// prints.
void VoiceDefaults::declineCloud(const QString& projectId) const {
    if (projectId.isEmpty()) {
        return;  // a script without a project id keeps no record
    }
    saveCloudAllowedScripts(without(cloudAllowedScripts(), projectId));
    clearConsent(projectId);
    std::vector<QString> declined = cloudDeclinedScripts();
    if (std::find(declined.begin(), declined.end(), projectId) == declined.end()) {
        declined.push_back(projectId);
    }
    writeStringList(*m_defaults, cloudDeclinedScriptsKey, declined);
}

void VoiceDefaults::clearDeclined(const QString& projectId) const {
    std::vector<QString> declined = cloudDeclinedScripts();
    // Returns without writing when the script is not listed, so a consent for a script that was
    // never declined leaves this key untouched.
    if (std::find(declined.begin(), declined.end(), projectId) == declined.end()) {
        return;
    }
    std::erase(declined, projectId);
    writeStringList(*m_defaults, cloudDeclinedScriptsKey, declined);
}

// Drops vendors and fingerprints together, so neither outlives the other. The allowed list is not
// changed here; both callers have already removed the script from it.
void VoiceDefaults::clearConsent(const QString& projectId) const {
    auto vendors = vendorsMap(*m_defaults).value_or(std::map<QString, std::vector<QString>>());
    vendors.erase(projectId);
    writeVendorsMap(*m_defaults, vendors);
    FingerprintMap prints = fingerprintMap(*m_defaults).value_or(FingerprintMap());
    prints.erase(projectId);
    writeFingerprintMap(*m_defaults, prints);
}

std::vector<QString> VoiceDefaults::consentVendors(const QString& projectId) const {
    const auto vendors = vendorsMap(*m_defaults);
    if (!vendors) {
        return {};
    }
    const auto found = vendors->find(projectId);
    return found == vendors->end() ? std::vector<QString>() : found->second;
}

// The SHA-256 of the UTF-8 text as 64 lower-case hex digits. It covers the exact text, so even one
// changed space gives another print and asks for consent again. Changing the encoding or the hash
// would invalidate the stored prints.
QString VoiceDefaults::disclosureFingerprint(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void VoiceDefaults::setReaderVolume(double volume) const {
    // NaN needs its own test because every comparison with it is false; without the test it would
    // reach the last line and be stored as 1.0. Examples: -0.2 is stored as 0.0, and 1.7 as 1.0.
    if (std::isnan(volume) || volume < 0) {
        volume = 0.0;
    }
    m_defaults->setDouble(key(readerVolumeKey), volume < 1.0 ? volume : 1.0);
}

double VoiceDefaults::readerVolume() const {
    // Reads the raw value so that a missing or non-numeric entry, which means full volume, stays
    // distinct from a stored 0, which means silence. The range is applied again below because the
    // preference may hold a number that setReaderVolume() did not write.
    const std::optional<JSONValue> value = m_defaults->objectForKey(key(readerVolumeKey));
    const std::optional<double> number = value ? numberOf(*value) : std::nullopt;
    if (!number) {
        return 1.0;
    }
    double volume = *number;
    if (std::isnan(volume) || volume < 0) {
        volume = 0.0;
    }
    return volume < 1.0 ? volume : 1.0;
}

// Returns the encoded bytes without interpreting them; none means that nothing usable is stored
// for the project.
std::optional<QByteArray> VoiceDefaults::loadPrompterSettings(const QString& projectId) const {
    const auto settings = stringMap(*m_defaults, prompterSettingsKey);
    if (!settings) {
        return std::nullopt;
    }
    const auto found = settings->find(projectId);
    if (found == settings->end()) {
        return std::nullopt;
    }
    return found->second.toUtf8();
}

void VoiceDefaults::savePrompterSettings(const QByteArray& encoded,
                                         const QString& projectId) const {
    if (encoded.isEmpty() || projectId.isEmpty()) {
        return;  // nothing was encoded
    }
    auto settings =
        stringMap(*m_defaults, prompterSettingsKey).value_or(std::map<QString, QString>());
    // The bytes are kept as a string, so they come back unchanged only if they are valid UTF-8.
    settings[projectId] = QString::fromUtf8(encoded);
    writeStringMap(*m_defaults, prompterSettingsKey, settings);
}

std::optional<QRectF> VoiceDefaults::loadPrompterOverlayFrame(const QString& projectId) const {
    const auto frames = stringMap(*m_defaults, prompterOverlayFrameKey);
    if (!frames) {
        return std::nullopt;
    }
    const auto found = frames->find(projectId);
    if (found == frames->end()) {
        return std::nullopt;
    }
    const std::optional<QRectF> frame = rectFromString(found->second);
    // A frame that parses can still be unusable, so the test made when saving is repeated on what
    // was stored.
    if (!frame || !isRenderableRect(*frame)) {
        return std::nullopt;
    }
    return frame;
}

void VoiceDefaults::savePrompterOverlayFrame(const QRectF& frame, const QString& projectId) const {
    // An unusable frame is ignored rather than stored, so the last good frame of the project
    // remains.
    if (!isRenderableRect(frame) || projectId.isEmpty()) {
        return;
    }
    auto frames =
        stringMap(*m_defaults, prompterOverlayFrameKey).value_or(std::map<QString, QString>());
    frames[projectId] = rectString(frame);
    writeStringMap(*m_defaults, prompterOverlayFrameKey, frames);
}

// Writes origin, then size, for example "{{100, 200.5}, {640, 360}}". QString::number() ignores
// the user's locale, so the decimal separator stays a point and cannot be confused with the commas
// between the numbers.
QString VoiceDefaults::rectString(const QRectF& rect) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(numberText(rect.x()), numberText(rect.y()), numberText(rect.width()),
             numberText(rect.height()));
}

std::optional<QRectF> VoiceDefaults::rectFromString(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*\{\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*,\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    double values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // Capture 0 is the whole match, so the four numbers are captures 1 to 4, in the order x,
        // y, width, height.
        values[i] = match.captured(i + 1).toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

}  // namespace vivevod
