/*
 * Builds a prompt by reading a UTF-8 template and filling in its two placeholders; an empty string
 * reports a template that cannot be opened or decoded.
 */
#include "VevozSystemPrompt.h"

#include <QFile>
#include <QStringDecoder>

namespace vivevod {

QString VevozSystemPrompt::render(const QString& memory, const QString& end) {
    return render(memory, end, templatePath());
}

QString VevozSystemPrompt::render(const QString& memory, const QString& end, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // Stateless makes a sequence cut off at the end count as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(file.readAll());
    if (decoder.hasError()) {
        return QString();
    }
    text.replace(QStringLiteral("${MEMORY_CONTENT}"), memory);
    text.replace(QStringLiteral("${END}"), end);
    return text;
}

}  // namespace vivevod
