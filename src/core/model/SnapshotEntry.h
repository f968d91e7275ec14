#pragma once

#include "model/CompleteScriptData.h"

#include <QString>

#include <optional>

namespace vivevod {

// A version-history entry holding a whole document state. `type` is "snapshot"
// when built, or the stored "type" when read; it cannot be changed.
class SnapshotEntry {
  public:
    SnapshotEntry(double timestampValue, std::optional<QString> descriptionValue,
                  CompleteScriptData dataValue, bool isManualSaveValue)
        : timestamp(timestampValue),
          description(std::move(descriptionValue)),
          data(std::move(dataValue)),
          isManualSave(isManualSaveValue) {}

    const QString& type() const { return m_type; }

    double timestamp = 0;  // since 1970-01-01 UTC; seconds or milliseconds (readers take values
                           // above 1e11 as milliseconds)
    std::optional<QString> description;
    CompleteScriptData data;
    bool isManualSave = false;

    // "type", "timestamp", "data", "isManualSave" required; "description" optional.
    static SnapshotEntry fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;
    static constexpr auto jsonFields() {
        return json::fields(json::field("type", &SnapshotEntry::m_type),
                            json::field("timestamp", &SnapshotEntry::timestamp),
                            json::field("description", &SnapshotEntry::description),
                            json::field("data", &SnapshotEntry::data),
                            json::field("isManualSave", &SnapshotEntry::isManualSave));
    }

    friend bool operator==(const SnapshotEntry&, const SnapshotEntry&) = default;

  private:
    SnapshotEntry() = default;
    QString m_type = QStringLiteral("snapshot");
};

}  // namespace vivevod
