#pragma once

#include "model/ScriptElement.h"
#include "support/ElementTestSupport.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

// Helpers shared by the Fountain reader and writer tests: element builders and a one-line
// description of an element that shows every field, so that a failed comparison reads plainly.
namespace vivevod::fountaintest {

using elementtest::blank;
using elementtest::describe;
using elementtest::el;
using elementtest::Elements;
using elementtest::heading;
using elementtest::Metadata;
using elementtest::section;

inline ScriptElement bare(ElementType type) {
    ScriptElement e;
    e.type = type;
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

// The elements without their forcing. The writer puts a force marker where a paragraph needs one
// to read back as its kind, whether or not it was forced, and the reader forces every paragraph
// written with one: the notation does not carry whether a paragraph was forced.
inline Elements withoutForcing(Elements elements) {
    for (ScriptElement& e : elements) {
        e.forced.reset();
    }
    return elements;
}

// The lines of an expected text, each given as UTF-8.
inline QStringList expect(std::initializer_list<const char*> parts) {
    QStringList list;
    for (const char* part : parts) {
        list << QString::fromUtf8(part);
    }
    return list;
}

}  // namespace vivevod::fountaintest
