/*
 * Answers questions about a voice catalog held in memory, converts it to and from its JSON form,
 * and keeps one account's copy in a file. toJson and fromJson mirror each other, so a key added to
 * one needs its counterpart in the other. CloudCatalogStore wraps that form in an outer object
 * with the account, and load gives the catalog back only when the stored account equals its own.
 * Failures in the store end quietly: load gives nothing, save and clear report nothing.
 */
#include "CloudVoiceCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace vivevod {

// Searches from the front, so the first of two voices with one id wins. The pointer leads into
// voices and dies with this catalog or with a change to that vector; a caller holding a temporary
// copy must copy what it needs.
const CloudVoiceCatalog::Voice* CloudVoiceCatalog::voice(const QString& id) const {
    for (const Voice& item : voices) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

std::optional<QString> CloudVoiceCatalog::vendorForVoice(const QString& id) const {
    if (const Voice* item = voice(id)) {
        return item->vendor;
    }
    return std::nullopt;
}

// Nothing comes back both when the catalog has no titles at all and when this vendor has none;
// callers can't tell the two apart.
std::optional<QString> CloudVoiceCatalog::vendorTitle(const QString& vendor) const {
    if (!vendorTitles) {
        return std::nullopt;
    }
    const auto it = vendorTitles->find(vendor);
    if (it == vendorTitles->end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<QString> CloudVoiceCatalog::availableVoiceIDs() const {
    std::vector<QString> ids;
    for (const Voice& item : voices) {
        if (item.isAvailable()) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

std::vector<VoiceDescriptor> CloudVoiceCatalog::descriptors() const {
    std::vector<VoiceDescriptor> out;
    for (const Voice& item : voices) {
        if (!item.isAvailable()) {
            continue;
        }
        VoiceDescriptor d;
        d.provider = VoiceProviderID::cloud;
        d.voiceId = item.id;
        d.name = item.name;
        d.language = item.language;
        d.gender = item.gender;
        d.age = item.age;
        d.quality = 2;
        QStringList words;
        if (item.accent) {
            words << *item.accent;
        }
        for (const QString& word : item.character) {
            words << word;
        }
        const QString description = words.join(QStringLiteral(", "));
        // An accent "British" with the words "warm" and "calm" gives "British, warm, calm". With
        // neither, the description stays unset instead of becoming an empty text.
        if (!description.isEmpty()) {
            d.description = description;
        }
        d.vendor = item.vendor;
        d.vendorTitle = vendorTitle(item.vendor);
        out.push_back(std::move(d));
    }
    return out;
}

// Unset optional fields are left out, not written as null, and read back as unset.
void CloudVoiceCatalog::toJson(json::Writer& w) const {
    w.beginObject();
    w.key("voices");
    w.beginArray();
    for (const Voice& item : voices) {
        w.beginObject();
        w.key("id");
        w.value(item.id);
        w.key("name");
        w.value(item.name);
        w.key("language");
        w.value(item.language);
        w.key("vendor");
        w.value(item.vendor);
        w.key("model");
        w.value(item.model);
        if (item.gender) {
            w.key("gender");
            w.value(*item.gender);
        }
        if (item.age) {
            w.key("age");
            w.value(*item.age);
        }
        if (item.accent) {
            w.key("accent");
            w.value(*item.accent);
        }
        // Written even when the list is empty, since fromJson requires the key.
        w.key("character");
        json::ValueCodec<std::vector<QString>>::write(w, item.character);
        if (item.sampleURL) {
            w.key("sampleURL");
            w.value(item.sampleURL->toString(QUrl::FullyEncoded));
        }
        w.key("availability");
        w.value(item.availability);
        w.endObject();
    }
    w.endArray();
    w.key("disclosures");
    json::ValueCodec<std::map<QString, QString>>::write(w, disclosures);
    if (vendorTitles) {
        w.key("vendorTitles");
        json::ValueCodec<std::map<QString, QString>>::write(w, *vendorTitles);
    }
    if (maxBatchLines) {
        w.key("maxBatchLines");
        w.value(*maxBatchLines);
    }
    if (maxBatchCharacters) {
        w.key("maxBatchCharacters");
        w.value(*maxBatchCharacters);
    }
    w.endObject();
}

// Failures gather in ctx, and one voice that does not read rejects the whole catalog. The result
// is then an empty catalog, and callers must ask ctx to tell it from a catalog without voices.
CloudVoiceCatalog CloudVoiceCatalog::fromJson(json::Ref value, json::DecodeContext& ctx) {
    CloudVoiceCatalog out;
    json::ObjectReader r(value, ctx);
    const json::Ref list = r.required("voices");
    if (!ctx.failed() && json::expectKind(list, json::Kind::Array, ctx)) {
        for (const json::Ref element : list.elements()) {
            json::ObjectReader v(element, ctx);
            Voice item;
            item.id = v.string("id");
            item.name = v.string("name");
            item.language = v.string("language");
            item.vendor = v.string("vendor");
            item.model = v.string("model");
            item.gender = v.optString("gender");
            item.age = v.optString("age");
            item.accent = v.optString("accent");
            const json::Ref words = v.required("character");
            if (!ctx.failed()) {
                item.character = json::ValueCodec<std::vector<QString>>::read(words, ctx);
            }
            if (const auto sample = v.optString("sampleURL")) {
                const QUrl url(*sample, QUrl::StrictMode);
                // This form has no base address to resolve against, so a relative or malformed
                // sample is dropped while its voice is kept.
                if (url.isValid() && !url.isRelative()) {
                    item.sampleURL = url;
                }
            }
            item.availability = v.string("availability");
            if (ctx.failed()) {
                return {};
            }
            out.voices.push_back(std::move(item));
        }
    }
    const json::Ref disclosures = r.required("disclosures");
    if (!ctx.failed()) {
        out.disclosures = json::ValueCodec<std::map<QString, QString>>::read(disclosures, ctx);
    }
    if (const json::Ref titles = r.optional("vendorTitles"); titles.isValid() && !ctx.failed()) {
        out.vendorTitles = json::ValueCodec<std::map<QString, QString>>::read(titles, ctx);
    }
    out.maxBatchLines = r.optInteger("maxBatchLines");
    out.maxBatchCharacters = r.optInteger("maxBatchCharacters");
    // Catches failures from the keys after the voices, so no half-read catalog gets out.
    if (ctx.failed()) {
        return {};
    }
    return out;
}

QString CloudCatalogStore::defaultPath(const QString& appFolder) {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a data folder the catalog goes to the temporary folder, where it may not last.
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    return base + u'/' + appFolder + QStringLiteral("/cloud-voice-catalog.json");
}

std::optional<CloudVoiceCatalog> CloudCatalogStore::load() const {
    QFile file(url);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    struct File {
        std::optional<QString> account;
        CloudVoiceCatalog catalog;
    };
    auto decoded =
        json::decodeBytes<File>(file.readAll(), [](json::Ref root, json::DecodeContext& ctx) {
            File out;
            json::ObjectReader r(root, ctx);
            out.account = r.optString("account");
            const json::Ref catalog = r.required("catalog");
            if (!ctx.failed()) {
                out.catalog = CloudVoiceCatalog::fromJson(catalog, ctx);
            }
            return out;
        });
    // Both sides are optional: with no account set, only a file without the "account" key matches,
    // and a file of a named account is refused.
    if (!decoded || decoded->account != account) {
        return std::nullopt;
    }
    return std::move(decoded->catalog);
}

void CloudCatalogStore::save(const CloudVoiceCatalog& catalog) const {
    json::Writer w(json::Writer::Style::Canonical);
    w.beginObject();
    if (account) {
        w.key("account");
        w.value(*account);
    }
    w.key("catalog");
    catalog.toJson(w);
    w.endObject();
    const auto bytes = w.finish();
    if (!bytes) {
        return;
    }
    // QSaveFile does not create missing folders.
    QDir().mkpath(QFileInfo(url).absolutePath());
    QSaveFile file(url);
    // QSaveFile writes to a temporary file and replaces the old one at commit. After a failed or
    // short write commit is skipped, and the previous file stays as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(*bytes) == bytes->size()) {
        file.commit();
    }
}

void CloudCatalogStore::clear() const {
    QFile::remove(url);
}

}  // namespace vivevod
