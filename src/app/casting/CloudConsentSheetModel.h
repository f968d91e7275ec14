#pragma once

#include "CloudVoiceCatalog.h"

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// The question asked before a read sends a script's lines to cloud voice vendors: the script
// named in the headline and one disclosure per vendor the casting uses. The catalog's
// disclosure text is shown verbatim; a vendor without one gets a built-in sentence. A plain
// value.
struct CloudConsentSheetModel {
    struct Disclosure {
        QString vendor;
        QString name;
        QString sentence;
        friend bool operator==(const Disclosure&, const Disclosure&) = default;
    };

    QString title;
    std::vector<QString> vendors;  // sorted ascending
    std::vector<Disclosure> disclosures;

    // None for an empty set of vendors.
    static std::optional<CloudConsentSheetModel> make(const QString& scriptTitle,
                                                      const std::set<QString>& vendors,
                                                      const CloudVoiceCatalog& catalog);

    // The vendors joined with "," (one sheet per identity).
    QString id() const;
    // Vendor id to sentence: what the consent record keeps and fingerprints.
    std::map<QString, QString> sentencesByVendor() const;
    // "gemini" and "elevenlabs" by their products; any other id with its first letter raised.
    static QString vendorName(const QString& vendor);

    friend bool operator==(const CloudConsentSheetModel&, const CloudConsentSheetModel&) = default;
};

}  // namespace vivevod
