#pragma once

#include "VoiceDescriptor.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace vivevod {

// The cloud voice service's catalog as the provider keeps it: every listed voice (available or
// not), the disclosure texts, the vendors' titles and the batch limits.
struct CloudVoiceCatalog {
    struct Voice {
        QString id;
        QString name;
        QString language;
        QString vendor;
        QString model;
        std::optional<QString> gender;
        std::optional<QString> age;
        std::optional<QString> accent;
        std::vector<QString> character;
        std::optional<QUrl> sampleURL;
        QString availability;

        // Exactly "available".
        bool isAvailable() const { return availability == QLatin1String("available"); }

        friend bool operator==(const Voice&, const Voice&) = default;
    };

    std::vector<Voice> voices;
    std::map<QString, QString> disclosures;
    std::optional<std::map<QString, QString>> vendorTitles;
    std::optional<std::int64_t> maxBatchLines;
    std::optional<std::int64_t> maxBatchCharacters;

    const Voice* voice(const QString& id) const;
    std::optional<QString> vendorForVoice(const QString& id) const;
    std::optional<QString> vendorTitle(const QString& vendor) const;
    std::vector<QString> availableVoiceIDs() const;
    // One descriptor per available voice, in catalog order (quality 2; the accent and the
    // character words joined with ", " as the description).
    std::vector<VoiceDescriptor> descriptors() const;

    // The catalog file's form: the keys above, "sampleURL" as an absolute address; "disclosures",
    // "character" and "availability" required.
    void toJson(json::Writer& writer) const;
    static CloudVoiceCatalog fromJson(json::Ref value, json::DecodeContext& ctx);

    friend bool operator==(const CloudVoiceCatalog&, const CloudVoiceCatalog&) = default;
};

// The in-memory catalog of one provider. Readers and writers copy the whole value under the
// lock, and never hold it across a wait.
class CatalogBox {
  public:
    std::optional<CloudVoiceCatalog> get() const {
        std::lock_guard lock(m_lock);
        return m_catalog;
    }
    void set(std::optional<CloudVoiceCatalog> catalog) {
        std::lock_guard lock(m_lock);
        m_catalog = std::move(catalog);
    }

  private:
    mutable std::mutex m_lock;
    std::optional<CloudVoiceCatalog> m_catalog;
};

// The file in which the signed-in account's last catalog survives between launches:
// {"account": <id>, "catalog": {...}}, compact. A file of another account is never used. The
// operations never fail their caller.
struct CloudCatalogStore {
    QString url;  // the file's path
    std::optional<QString> account;

    // The application's file: the data folder / appFolder / "cloud-voice-catalog.json".
    static QString defaultPath(const QString& appFolder);

    std::optional<CloudVoiceCatalog> load() const;
    void save(const CloudVoiceCatalog& catalog) const;
    void clear() const;
};

}  // namespace vivevod
