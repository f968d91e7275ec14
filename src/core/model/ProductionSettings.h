#pragma once

#include "json/JsonRecord.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vivevod {

// The production options of a script in the form Final Draft files carry them.
// Every field is optional except RevisionSet::id; keys are written only when present.
struct ProductionSettings {
    // One revision generation ("ID", "Name", "PageColor", "Mark", "Style", "FullRevision").
    struct RevisionSet {
        std::int64_t id = 0;
        std::optional<QString> name;
        std::optional<QString> color;
        std::optional<QString> mark;
        std::optional<QString> style;
        std::optional<bool> fullRevision;

        static RevisionSet fromJson(json::Ref value, json::DecodeContext& ctx);
        void toJson(json::Writer& writer) const;
        static constexpr auto jsonFields() {
            return json::fields(
                json::field("id", &RevisionSet::id), json::field("name", &RevisionSet::name),
                json::field("color", &RevisionSet::color), json::field("mark", &RevisionSet::mark),
                json::field("style", &RevisionSet::style),
                json::field("fullRevision", &RevisionSet::fullRevision));
        }
        friend bool operator==(const RevisionSet&, const RevisionSet&) = default;
    };

    // Rules for a speech that a page break splits; stored without interpretation.
    struct DialogueBreaks {
        std::optional<bool> automaticCharacterContinueds;
        std::optional<bool> bottomOfPage;
        std::optional<bool> topOfNext;
        std::optional<QString> dialogueBottom;
        std::optional<QString> dialogueTop;

        static DialogueBreaks fromJson(json::Ref value, json::DecodeContext& ctx);
        void toJson(json::Writer& writer) const;
        static constexpr auto jsonFields() {
            return json::fields(json::field("automaticCharacterContinueds",
                                            &DialogueBreaks::automaticCharacterContinueds),
                                json::field("bottomOfPage", &DialogueBreaks::bottomOfPage),
                                json::field("topOfNext", &DialogueBreaks::topOfNext),
                                json::field("dialogueBottom", &DialogueBreaks::dialogueBottom),
                                json::field("dialogueTop", &DialogueBreaks::dialogueTop));
        }
        friend bool operator==(const DialogueBreaks&, const DialogueBreaks&) = default;
    };

    // Rules for a scene that a page break splits; stored without interpretation.
    struct SceneBreaks {
        std::optional<bool> continuedNumber;
        std::optional<bool> sceneBottomOfPage;
        std::optional<bool> sceneTopOfNext;
        std::optional<QString> sceneBottom;
        std::optional<QString> sceneTop;

        static SceneBreaks fromJson(json::Ref value, json::DecodeContext& ctx);
        void toJson(json::Writer& writer) const;
        static constexpr auto jsonFields() {
            return json::fields(json::field("continuedNumber", &SceneBreaks::continuedNumber),
                                json::field("sceneBottomOfPage", &SceneBreaks::sceneBottomOfPage),
                                json::field("sceneTopOfNext", &SceneBreaks::sceneTopOfNext),
                                json::field("sceneBottom", &SceneBreaks::sceneBottom),
                                json::field("sceneTop", &SceneBreaks::sceneTop));
        }
        friend bool operator==(const SceneBreaks&, const SceneBreaks&) = default;
    };

    std::optional<std::vector<RevisionSet>> revisionSets;
    std::optional<std::int64_t> activeRevisionSetId;
    std::optional<bool> revisionMode;
    std::optional<QString> markLocation;
    std::optional<DialogueBreaks> dialogueBreaks;
    std::optional<SceneBreaks> sceneBreaks;
    std::optional<std::map<QString, QString>> sceneNumberOptions;

    // True when no setting is held: revisionSets and sceneNumberOptions absent or empty, every
    // other field absent (an empty markLocation or a breaks record with no field counts).
    bool isEmpty() const;

    // The nine built-in revision sets, ids 1 to 9, mark "*" (built once, thread-safe).
    static const std::vector<RevisionSet>& finalDraftDefaultSets();

    static ProductionSettings fromJson(json::Ref value, json::DecodeContext& ctx);
    void toJson(json::Writer& writer) const;
    static constexpr auto jsonFields() {
        return json::fields(
            json::field("revisionSets", &ProductionSettings::revisionSets),
            json::field("activeRevisionSetId", &ProductionSettings::activeRevisionSetId),
            json::field("revisionMode", &ProductionSettings::revisionMode),
            json::field("markLocation", &ProductionSettings::markLocation),
            json::field("dialogueBreaks", &ProductionSettings::dialogueBreaks),
            json::field("sceneBreaks", &ProductionSettings::sceneBreaks),
            json::field("sceneNumberOptions", &ProductionSettings::sceneNumberOptions));
    }

    friend bool operator==(const ProductionSettings&, const ProductionSettings&) = default;
};

std::size_t qHash(const ProductionSettings::RevisionSet& value, std::size_t seed = 0);
std::size_t qHash(const ProductionSettings::DialogueBreaks& value, std::size_t seed = 0);
std::size_t qHash(const ProductionSettings::SceneBreaks& value, std::size_t seed = 0);
std::size_t qHash(const ProductionSettings& value, std::size_t seed = 0);

}  // namespace vivevod
