/*
 * Translates events to their wire names and back, using a table expanded from TelemetryEvents.def.
 * The enum expands the same list in the same order, so an event's numeric value is its index in
 * the table; the reverse direction goes through a hash built on first use.
 */
#include "TelemetryEvent.h"

#include <QHash>

#include <array>

namespace vivevod::telemetry_event {
namespace {

struct Entry {
    TelemetryEvent event;
    const char* wire;
    bool required;
};

constexpr std::array kEntries = {
#define VIVEVOD_TELEMETRY_EVENT(name, wire, required) Entry{TelemetryEvent::name, wire, required},
#include "TelemetryEvents.def"
#undef VIVEVOD_TELEMETRY_EVENT
};

constexpr std::array<TelemetryEvent, kEntries.size()> makeCases() {
    std::array<TelemetryEvent, kEntries.size()> cases{};
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        cases[i] = kEntries[i].event;
    }
    return cases;
}

constexpr std::array kCases = makeCases();

const QHash<QString, TelemetryEvent>& byWireName() {
    static const QHash<QString, TelemetryEvent> table = [] {
        QHash<QString, TelemetryEvent> result;
        // insert() replaces an existing key, so wire names must be unique for fromRawValue() to
        // undo rawValue().
        for (const Entry& entry : kEntries) {
            result.insert(QString::fromLatin1(entry.wire), entry.event);
        }
        return result;
    }();
    return table;
}

}  // namespace

// Indexes without a bounds check; a value cast from outside the enum would read past the table.
QString rawValue(TelemetryEvent event) {
    return QString::fromLatin1(kEntries[std::size_t(event)].wire);
}

std::optional<TelemetryEvent> fromRawValue(QStringView raw) {
    const auto& table = byWireName();
    const auto it = table.constFind(raw.toString());
    if (it == table.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

std::span<const TelemetryEvent> allCases() {
    return kCases;
}

bool isRequired(TelemetryEvent event) {
    return kEntries[std::size_t(event)].required;
}

}  // namespace vivevod::telemetry_event
