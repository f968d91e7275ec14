#pragma once

#include "assistant/ToolDefinition.h"

namespace vivevod {

// The eleven assistant tools, one process-wide instance each (ToolRegistry lists them).
const ToolDefinition& readScriptTool();             // "read_script"
const ToolDefinition& getCurrentLoglineTool();      // "get_current_logline"
const ToolDefinition& editLoglineTool();            // "edit_logline"
const ToolDefinition& getCharacterInfoTool();       // "get_character_info"
const ToolDefinition& setCharacterInfoTool();       // "set_character_info"
const ToolDefinition& listDialogueTool();           // "list_dialogue"
const ToolDefinition& characterVoiceProfileTool();  // "compute_character_voice_profile"
const ToolDefinition& findOffVoiceLinesTool();      // "find_off_voice_lines"
const ToolDefinition& computeStructureTool();       // "compute_structure"
const ToolDefinition& editScriptContentTool();      // "edit_script_content"
const ToolDefinition& findSimilarScenesTool();      // "find_similar_scenes"

}  // namespace vivevod
