#pragma once

#include "model/CharacterInfo.h"
#include "model/ScriptElement.h"
#include "project/FolFile.h"
#include "project/SyncBinding.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vivevod {

// The focused document for code outside the windows (the assistant's tools, its conversation
// store, menu items, system shortcuts): the project value of the document in the focused window,
// with "live" values of what changes while the writer types. The document windows write it when
// they become key, load, import, save or are edited; only the window that is key (or was key
// last) writes, so it follows the key window.
//
// Thread safety: every read and write takes the mutex and copies the value in or out; readers
// on any thread never see a half-written field. The live values are written one field per lock
// hold. The project value is kept as one immutable snapshot that readers may share instead of
// copying (a 200-page script's elements are megabytes); a write replaces the snapshot.
class ActiveDocument {
  public:
    static ActiveDocument& shared();

    // Sets the project value and resets the live values from it (elements none, character data
    // and logline from its current state; all none without a value).
    void update(const std::optional<FolFile>& file);
    // The same with a value that is shared, not copied.
    void update(std::shared_ptr<const FolFile> file);
    void setLiveElements(const std::optional<std::vector<ScriptElement>>& elements);
    void setLiveCharacterData(const std::optional<std::map<QString, CharacterInfo>>& data);
    void setLiveLogline(const std::optional<QString>& logline);
    // Replaces the stored value's sync binding, when a value is stored.
    void setSyncBinding(const std::optional<SyncBinding>& binding);

    std::optional<FolFile> folFile() const;
    // The stored project value without a copy of it (null without a value); it never changes.
    std::shared_ptr<const FolFile> folFileSnapshot() const;
    std::optional<std::vector<ScriptElement>> liveElements() const;
    std::optional<std::map<QString, CharacterInfo>> liveCharacterData() const;
    std::optional<QString> liveLogline() const;

  private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const FolFile> m_folFile;
    std::optional<std::vector<ScriptElement>> m_liveElements;
    std::optional<std::map<QString, CharacterInfo>> m_liveCharacterData;
    std::optional<QString> m_liveLogline;
};

}  // namespace vivevod
