/*
 * Turns a set of vendor ids and the catalog's disclosure texts into the value that the consent
 * question displays. make() is the entry point; it resolves a name and a sentence per vendor, and
 * the other methods derive an identity and a vendor-to-sentence map from that result. The order of
 * the set carries through to the vendors, the disclosures and the identity.
 */
#include "casting/CloudConsentSheetModel.h"

#include <QStringList>

namespace vivevod {

std::optional<CloudConsentSheetModel> CloudConsentSheetModel::make(
    const QString& scriptTitle, const std::set<QString>& vendors,
    const CloudVoiceCatalog& catalog) {
    if (vendors.empty()) {
        return std::nullopt;
    }
    CloudConsentSheetModel model;
    model.vendors.assign(vendors.begin(), vendors.end());  // a std::set is sorted already
    model.title =
        QStringLiteral("Use cloud voices for \u201C") + scriptTitle + QStringLiteral("\u201D?");
    for (const QString& vendor : model.vendors) {
        const QString name = vendorName(vendor);
        const auto given = catalog.disclosures.find(vendor);
        // The catalog's text wins; the built-in sentence is used only when the catalog has no
        // entry for the vendor, and an entry with empty text still counts as one.
        const QString sentence = given != catalog.disclosures.end()
                                     ? given->second
                                     : QStringLiteral("The lines are sent to ") + name +
                                           QStringLiteral(" through Vivevod's servers.");
        model.disclosures.push_back({vendor, name, sentence});
    }
    return model;
}

// Since the vendors are sorted, the same set gives the same text: "elevenlabs,gemini" whichever
// was added first. The script title is not part of it.
QString CloudConsentSheetModel::id() const {
    return QStringList(vendors.begin(), vendors.end()).join(QLatin1Char(','));
}

std::map<QString, QString> CloudConsentSheetModel::sentencesByVendor() const {
    std::map<QString, QString> result;
    for (const Disclosure& disclosure : disclosures) {
        result.emplace(disclosure.vendor, disclosure.sentence);
    }
    return result;
}

QString CloudConsentSheetModel::vendorName(const QString& vendor) {
    if (vendor == QLatin1String("gemini")) {
        return QStringLiteral("Google Cloud Text-to-Speech (Gemini voices)");
    }
    if (vendor == QLatin1String("elevenlabs")) {
        return QStringLiteral("ElevenLabs");
    }
    if (vendor.isEmpty()) {
        return vendor;
    }
    return vendor.left(1).toUpper() + vendor.mid(1);
}

}  // namespace vivevod
