#pragma once

#include "model/ScriptElement.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

// Helpers shared by the Fountain reader and writer tests: element builders and a one-line
// description of an element that shows every field, so that a failed comparison reads plainly.
namespace vivevod::fountaintest {

using Elements = std::vector<ScriptElement>;
using Metadata = std::map<QString, QString>;

inline ScriptElement el(ElementType type, const QString& content) {
    ScriptElement e;
    e.type = type;
    e.content = content;
    return e;
}

inline ScriptElement bare(ElementType type) {
    ScriptElement e;
    e.type = type;
    return e;
}

inline ScriptElement blank() {
    return el(ElementType::action, QString());
}

inline ScriptElement heading(const QString& content, const QString& number = QString()) {
    ScriptElement e = el(ElementType::sceneHeading, content);
    e.sceneNumber = number;
    return e;
}

inline ScriptElement section(const QString& content, std::int64_t level) {
    ScriptElement e = el(ElementType::section, content);
    e.level = level;
    return e;
}

inline ScriptElement centred(ScriptElement e) {
    e.isCentered = true;
    return e;
}

inline ScriptElement dualNext(ScriptElement e) {
    e.nextElementIsDualDialogue = true;
    return e;
}

// kind, then the content between bars when present, then each other field that is present:
// "#n" scene number, "Ln" level, "centred", "dual-next", "forced", "id=...", marks.
inline QString describe(const ScriptElement& e) {
    QString s = rawValue(e.type);
    if (e.content) {
        s += QStringLiteral(" |") + *e.content + u'|';
    }
    if (e.sceneNumber) {
        s += QStringLiteral(" #") + *e.sceneNumber;
    }
    if (e.level) {
        s += QStringLiteral(" L%1").arg(*e.level);
    }
    if (e.isCentered) {
        s += *e.isCentered ? QStringLiteral(" centred") : QStringLiteral(" not-centred");
    }
    if (e.nextElementIsDualDialogue) {
        s += *e.nextElementIsDualDialogue ? QStringLiteral(" dual-next")
                                          : QStringLiteral(" not-dual-next");
    }
    if (e.forced) {
        s += *e.forced ? QStringLiteral(" forced") : QStringLiteral(" not-forced");
    }
    if (e.id) {
        s += QStringLiteral(" id=") + *e.id;
    }
    if (e.revisions) {
        s += QStringLiteral(" revisions");
    }
    if (e.authorship) {
        s += QStringLiteral(" authorship");
    }
    return s;
}

inline QStringList describe(const Elements& elements) {
    QStringList out;
    for (const ScriptElement& e : elements) {
        out << describe(e);
    }
    return out;
}

inline QStringList describe(const Metadata& metadata) {
    QStringList out;
    for (const auto& [key, value] : metadata) {
        out << key + u'=' + value;
    }
    return out;
}

}  // namespace vivevod::fountaintest

Q_DECLARE_METATYPE(vivevod::fountaintest::Elements)
Q_DECLARE_METATYPE(vivevod::fountaintest::Metadata)
