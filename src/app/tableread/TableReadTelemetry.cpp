/*
 * Translates table-read, rehearsal and prompter events into an event name and a flat property map,
 * and passes each to one capture function. install() puts a closure in each of three static
 * handler slots, and each closure locks a weak pointer whenever an event arrives. Events that come
 * after this object is gone are therefore dropped. A shared_ptr must own the object before
 * install() runs, as over() arranges.
 */
#include "tableread/TableReadTelemetry.h"

#include "TelemetryCapture.h"
#include "tableread/TableReadController.h"

namespace vivevod {
namespace {

// Without a scope the key is left out altogether, so a missing "scope" differs from "whole".
void addScope(QVariantMap& properties, const std::optional<TableReadScope>& scope) {
    if (scope) {
        properties.insert(QStringLiteral("scope"), TableReadTelemetry::scopeName(*scope));
    }
}

// Both prompter events build on this map, so a start and its finish carry the same setting keys.
QVariantMap settingsProperties(const PrompterRunEvent::Settings& settings) {
    return {{QStringLiteral("preset"), settings.preset},
            {QStringLiteral("layout"), settings.layout},
            {QStringLiteral("otherParts"), settings.otherParts},
            {QStringLiteral("advance"), settings.advance}};
}

}  // namespace

std::shared_ptr<TableReadTelemetry> TableReadTelemetry::over(TelemetryCapture& capture) {
    // The closure copies a plain pointer and keeps nothing alive, so the capture must stay valid
    // for as long as the closure can be called.
    TelemetryCapture* target = &capture;
    return std::make_shared<TableReadTelemetry>(
        [target](const QString& event, const QVariantMap& properties) {
            target->capture(event, properties);
        });
}

// The function-local static is created on the first call, and every call returns a reference to
// that same object. install() assigns through the reference and the prompter calls through it.
// Until something is assigned the hook is empty, and calling an empty std::function throws, so a
// caller has to test it first.
std::function<void(const PrompterRunEvent&)>& TableReadTelemetry::prompterEventHook() {
    static std::function<void(const PrompterRunEvent&)> hook;
    return hook;
}

// A Range is reported as "selection". "whole" is the fallthrough for the one alternative not
// tested, so a new kind of scope needs its own test above it or it would be counted as a
// whole-script read.
QString TableReadTelemetry::scopeName(const TableReadScope& scope) {
    if (std::holds_alternative<TableReadScope::Scene>(scope.value)) {
        return QStringLiteral("scene");
    }
    if (std::holds_alternative<TableReadScope::From>(scope.value)) {
        return QStringLiteral("from");
    }
    if (std::holds_alternative<TableReadScope::Range>(scope.value)) {
        return QStringLiteral("selection");
    }
    return QStringLiteral("whole");
}

void TableReadTelemetry::install() {
    // The weak pointer is empty when no shared_ptr owns this object, and then all three handlers
    // would silently do nothing. A successful lock() also keeps the object alive until its handler
    // returns. Installing a second instance takes over all three slots, because assignment
    // replaces the earlier closures.
    std::weak_ptr<const TableReadTelemetry> weak = weak_from_this();
    TableReadController::readEventHandler() = [weak](const TableReadSession::Event& event,
                                                     const std::optional<TableReadScope>& scope) {
        if (const auto self = weak.lock()) {
            self->sessionEvent(event, scope);
        }
    };
    TableReadController::rehearsalEventHandler() =
        [weak](const RehearsalDirector::Event& event, const std::optional<TableReadScope>& scope) {
            if (const auto self = weak.lock()) {
                self->rehearsalEvent(event, scope);
            }
        };
    prompterEventHook() = [weak](const PrompterRunEvent& event) {
        if (const auto self = weak.lock()) {
            self->prompterEvent(event);
        }
    };
}

void TableReadTelemetry::sessionEvent(const TableReadSession::Event& event,
                                      const std::optional<TableReadScope>& scope) const {
    using Kind = TableReadSession::Event::Kind;
    QVariantMap properties;
    QString name;
    // Each case has to set the name, because the capture after the switch runs whatever the kind.
    switch (event.kind) {
        case Kind::started:
            name = QStringLiteral("table_read:started");
            properties = {{QStringLiteral("tier"), event.tier},
                          {QStringLiteral("lineCount"), qlonglong(event.lineCount)},
                          {QStringLiteral("cachedRatio"), event.cachedRatio},
                          {QStringLiteral("narration"), event.narration}};
            // This comes after the assignment above, which replaces the whole map and would
            // discard a scope added earlier.
            addScope(properties, scope);
            break;
        case Kind::firstAudio:
            name = QStringLiteral("table_read:first_audio");
            properties = {
                {QStringLiteral("msFromStart"), qlonglong(event.msFromStart)},
                {QStringLiteral("linesReadyAtStart"), qlonglong(event.linesReadyAtStart)}};
            break;
        case Kind::stall:
            name = QStringLiteral("table_read:stall");
            properties = {{QStringLiteral("tier"), event.tier},
                          {QStringLiteral("lineIndex"), qlonglong(event.lineIndex)},
                          {QStringLiteral("msWaited"), qlonglong(event.msWaited)}};
            break;
        // Both endings send the same properties and differ only in name, so fractionPlayed can be
        // compared between them.
        case Kind::finished:
        case Kind::abandoned:
            name = event.kind == Kind::finished ? QStringLiteral("table_read:finished")
                                                : QStringLiteral("table_read:abandoned");
            properties = {{QStringLiteral("fractionPlayed"), event.fractionPlayed},
                          {QStringLiteral("stalls"), qlonglong(event.stalls)},
                          {QStringLiteral("tier"), event.tier}};
            break;
    }
    m_capture(name, properties);
}

void TableReadTelemetry::rehearsalEvent(const RehearsalDirector::Event& event,
                                        const std::optional<TableReadScope>& scope) const {
    using Kind = RehearsalDirector::Event::Kind;
    // These three go with every rehearsal event. The cases below only insert into the map, since
    // assigning a new one would lose them.
    QVariantMap properties{{QStringLiteral("lineCount"), qlonglong(event.lineCount)},
                           {QStringLiteral("mineCount"), qlonglong(event.mineCount)},
                           {QStringLiteral("patience"), event.patience}};
    QString name;
    // Totals of a run, sent only when it ends. The lambda captures by reference, so it adds to the
    // map that is captured at the bottom.
    const auto addCounts = [&] {
        properties.insert(QStringLiteral("lastWordCount"), qlonglong(event.lastWordCount));
        properties.insert(QStringLiteral("tailGapCount"), qlonglong(event.tailGapCount));
        properties.insert(QStringLiteral("pauseGapCount"), qlonglong(event.pauseGapCount));
        properties.insert(QStringLiteral("manualCount"), qlonglong(event.manualCount));
        properties.insert(QStringLiteral("falseAdvanceCount"), qlonglong(event.falseAdvanceCount));
        properties.insert(QStringLiteral("durationSeconds"), qlonglong(event.durationSeconds));
    };
    switch (event.kind) {
        case Kind::started:
            name = QStringLiteral("rehearse:started");
            properties.insert(QStringLiteral("listening"), event.listening);
            properties.insert(QStringLiteral("listenMode"),
                              RehearsalDirector::rawValue(event.listenMode));
            addScope(properties, scope);
            break;
        case Kind::finished:
            name = QStringLiteral("rehearse:finished");
            addCounts();
            // Only a finished rehearsal reports the ratio and the rate; an abandoned one sends
            // fractionReached instead.
            properties.insert(QStringLiteral("manualCueRatio"), event.manualCueRatio);
            properties.insert(QStringLiteral("falseAdvanceRate"), event.falseAdvanceRate);
            break;
        case Kind::abandoned:
            name = QStringLiteral("rehearse:abandoned");
            addCounts();
            properties.insert(QStringLiteral("fractionReached"), event.fractionReached);
            break;
    }
    m_capture(name, properties);
}

void TableReadTelemetry::prompterEvent(const PrompterRunEvent& event) const {
    if (const auto* started = std::get_if<PrompterRunEvent::Started>(&event.value)) {
        m_capture(QStringLiteral("prompter:started"), settingsProperties(started->settings));
        return;
    }
    // The early return above leaves Finished as the only alternative, so this std::get cannot
    // throw. A third alternative would need a branch of its own before this line.
    const auto& finished = std::get<PrompterRunEvent::Finished>(event.value);
    QVariantMap properties = settingsProperties(finished.settings);
    // The cast picks one QVariant constructor; where std::int64_t is long, the plain value would
    // be ambiguous.
    properties.insert(QStringLiteral("durationSeconds"), qlonglong(finished.durationSeconds));
    properties.insert(QStringLiteral("lines"), qlonglong(finished.lines));
    properties.insert(QStringLiteral("manualCueRatio"), finished.manualCueRatio);
    properties.insert(QStringLiteral("completed"), finished.completed);
    m_capture(QStringLiteral("prompter:finished"), properties);
}

}  // namespace vivevod
