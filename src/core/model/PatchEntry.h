#pragma once

#include "model/JSONPatchOperation.h"

#include <QString>

#include <optional>
#include <vector>

namespace vivevod {

// A version-history entry holding JSON Patch operations. `type` is "patch" when
// built, or the stored "type" when read; it cannot be changed.
class PatchEntry {
  public:
    PatchEntry(double timestampValue, std::optional<QString> descriptionValue,
               std::vector<JSONPatchOperation> patchValue, std::optional<bool> isManualSaveValue)
        : timestamp(timestampValue),
          description(std::move(descriptionValue)),
          patch(std::move(patchValue)),
          isManualSave(isManualSaveValue) {}

    const QString& type() const { return m_type; }

    double timestamp = 0;
    std::optional<QString> description;
    std::vector<JSONPatchOperation> patch;  // in stored order; written also when empty
    std::optional<bool> isManualSave;

    // "type", "timestamp", "patch" required; "description", "isManualSave" optional.
    static PatchEntry fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;
    static constexpr auto jsonFields() {
        return json::fields(json::field("type", &PatchEntry::m_type),
                            json::field("timestamp", &PatchEntry::timestamp),
                            json::field("description", &PatchEntry::description),
                            json::field("patch", &PatchEntry::patch),
                            json::field("isManualSave", &PatchEntry::isManualSave));
    }

    friend bool operator==(const PatchEntry&, const PatchEntry&) = default;

  private:
    PatchEntry() = default;
    QString m_type = QStringLiteral("patch");
};

}  // namespace vivevod
