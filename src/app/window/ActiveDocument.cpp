/*
 * Keeps one project value behind a mutex, beside live fields that setters overwrite without
 * touching that value. A new project value replaces them all under one lock, so live fields set
 * earlier are lost and must be set after it. Two getter calls can straddle an update and then
 * describe different documents.
 */
#include "window/ActiveDocument.h"

namespace vivevod {

ActiveDocument& ActiveDocument::shared() {
    static ActiveDocument document;
    return document;
}

void ActiveDocument::update(const std::optional<FolFile>& file) {
    // The copy is made outside the lock: readers on other threads do not wait for it.
    update(file ? std::make_shared<const FolFile>(*file) : nullptr);
}

void ActiveDocument::update(std::shared_ptr<const FolFile> file) {
    // Both fields are read while file still holds its pointer, which the move below empties.
    std::optional<std::map<QString, CharacterInfo>> characterData =
        file ? file->current.characterData : std::nullopt;
    std::optional<QString> logline = file ? file->current.logline : std::nullopt;
    std::lock_guard lock(m_mutex);
    m_folFile = std::move(file);
    m_liveElements.reset();
    m_liveCharacterData = std::move(characterData);
    m_liveLogline = std::move(logline);
}

void ActiveDocument::setLiveElements(const std::optional<std::vector<ScriptElement>>& elements) {
    std::lock_guard lock(m_mutex);
    m_liveElements = elements;
}

void ActiveDocument::setLiveCharacterData(
    const std::optional<std::map<QString, CharacterInfo>>& data) {
    std::lock_guard lock(m_mutex);
    m_liveCharacterData = data;
}

void ActiveDocument::setLiveLogline(const std::optional<QString>& logline) {
    std::lock_guard lock(m_mutex);
    m_liveLogline = logline;
}

void ActiveDocument::setSyncBinding(const std::optional<SyncBinding>& binding) {
    std::lock_guard lock(m_mutex);
    if (m_folFile) {
        // Readers may still hold the old snapshot, so a changed copy takes its place. Copying
        // under the lock keeps a concurrent update from being overwritten with the older document.
        auto changed = std::make_shared<FolFile>(*m_folFile);
        changed->metadata.sync = binding;
        m_folFile = std::move(changed);
    }
}

std::optional<FolFile> ActiveDocument::folFile() const {
    // The lock covers only taking the pointer; this reference keeps the value alive during the
    // copy, even if an update replaces it.
    const std::shared_ptr<const FolFile> snapshot = folFileSnapshot();
    return snapshot ? std::optional<FolFile>(*snapshot) : std::nullopt;
}

std::shared_ptr<const FolFile> ActiveDocument::folFileSnapshot() const {
    std::lock_guard lock(m_mutex);
    return m_folFile;
}

std::optional<std::vector<ScriptElement>> ActiveDocument::liveElements() const {
    std::lock_guard lock(m_mutex);
    return m_liveElements;
}

std::optional<std::map<QString, CharacterInfo>> ActiveDocument::liveCharacterData() const {
    std::lock_guard lock(m_mutex);
    return m_liveCharacterData;
}

std::optional<QString> ActiveDocument::liveLogline() const {
    std::lock_guard lock(m_mutex);
    return m_liveLogline;
}

}  // namespace vivevod
