#pragma once

#include "RehearsalDirector.h"
#include "TableReadSession.h"
#include "tableread/TableReadTypes.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vivevod {

class TelemetryCapture;

// What a prompter run reports: when it starts (the names of its settings) and when it ends.
struct PrompterRunEvent {
    struct Settings {
        QString preset;
        QString layout;
        QString otherParts;
        QString advance;
        friend bool operator==(const Settings&, const Settings&) = default;
    };
    struct Started {
        Settings settings;
        friend bool operator==(const Started&, const Started&) = default;
    };
    struct Finished {
        Settings settings;
        std::int64_t durationSeconds = 0;
        std::int64_t lines = 0;
        double manualCueRatio = 0;
        bool completed = false;
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    std::variant<Started, Finished> value;
};

// Turns the events of table reads, rehearsals and prompter runs into product-analytics events
// with flat properties and hands each to the capture (the telemetry client, which applies the
// writer's opt-in). install() points the table-read controller's two event handlers and the
// prompter's hook at it, holding it weakly. No script text reaches a property.
//
// Main thread.
class TableReadTelemetry : public std::enable_shared_from_this<TableReadTelemetry> {
  public:
    using Capture = std::function<void(const QString& event, const QVariantMap& properties)>;

    explicit TableReadTelemetry(Capture capture) : m_capture(std::move(capture)) {}
    // Over a telemetry capture that outlives it.
    static std::shared_ptr<TableReadTelemetry> over(TelemetryCapture& capture);

    // Replaces the controller's handlers and the prompter's hook.
    void install();

    void sessionEvent(const TableReadSession::Event& event,
                      const std::optional<TableReadScope>& scope) const;
    void rehearsalEvent(const RehearsalDirector::Event& event,
                        const std::optional<TableReadScope>& scope) const;
    void prompterEvent(const PrompterRunEvent& event) const;

    // The teleprompter calls it when a run starts and when it ends (none: nothing listens).
    static std::function<void(const PrompterRunEvent&)>& prompterEventHook();
    // "scene", "from", "selection", "whole".
    static QString scopeName(const TableReadScope& scope);

  private:
    Capture m_capture;
};

}  // namespace vivevod
