/*
 * Keeps the assistant's tools in one fixed order and answers both the listing for the model and
 * the lookup by name from it.
 */
#include "assistant/Tools.h"

#include <map>

namespace vivevod {

const std::vector<const ToolDefinition*>& ToolRegistry::all() {
    // A tool must stand in this list to be offered to the model and to be found by name.
    static const std::vector<const ToolDefinition*> tools = {
        &readScriptTool(),
        &getCurrentLoglineTool(),
        &editLoglineTool(),
        &getCharacterInfoTool(),
        &setCharacterInfoTool(),
        &listDialogueTool(),
        &characterVoiceProfileTool(),
        &findOffVoiceLinesTool(),
        &computeStructureTool(),
        &editScriptContentTool(),
        &findSimilarScenesTool(),
    };
    return tools;
}

const ToolDefinition* ToolRegistry::tool(const QString& name) {
    // Filled from all() on the first lookup; if two tools shared a name, the later one would win.
    static const std::map<QString, const ToolDefinition*> byName = [] {
        std::map<QString, const ToolDefinition*> map;
        for (const ToolDefinition* tool : all()) {
            map[tool->name()] = tool;
        }
        return map;
    }();
    const auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

JSONValue::Array ToolRegistry::definitions() {
    JSONValue::Array list;
    for (const ToolDefinition* tool : all()) {
        list.push_back(tool->definition());
    }
    return list;
}

}  // namespace vivevod
