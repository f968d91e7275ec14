#pragma once

#include <QString>

namespace vivevod {

// The assistant's fallback system prompt: the template "VevozSystemPrompt.txt" that ships with
// the backend client (the resource ":/vivevod/backend/VevozSystemPrompt.txt"), with
// "${MEMORY_CONTENT}" replaced by the memory text and then "${END}" by the end marker (so an
// "${END}" inside the memory text is replaced too). Placeholders match exactly and
// case-sensitively.
//
// The template is read afresh on every call; a template that is missing or not UTF-8 gives an
// empty prompt. Stateless; any thread.
struct VevozSystemPrompt {
    static QString render(const QString& memory, const QString& end);
    // The same with the template at `templatePath`.
    static QString render(const QString& memory, const QString& end, const QString& templatePath);

    static QString templatePath() {
        return QStringLiteral(":/vivevod/backend/VevozSystemPrompt.txt");
    }
};

}  // namespace vivevod
