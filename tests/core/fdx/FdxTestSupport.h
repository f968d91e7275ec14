/*
 * Gives tests small functions that build script elements, wrap XML in a document and turn elements
 * and import errors into text. Two of the builders, centered and withRevisions, take an element by
 * value, change one field and return it, so they can be nested around el or heading. The describe
 * overloads join the ones brought in from elementtest, and the list version calls the element
 * version for each entry.
 */
#pragma once

#include "fdx/FinalDraftImporter.h"
#include "model/ScriptElement.h"
#include "support/ElementTestSupport.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTest>

#include <map>
#include <optional>
#include <vector>

// Shared helpers of the Final Draft tests: compact element builders, readable descriptions for
// comparisons and a wrapper that turns a body fragment into a whole document.
namespace vivevod::fdxtest {

using elementtest::blank;
using elementtest::describe;
using elementtest::el;
using elementtest::Elements;
using elementtest::heading;
using elementtest::Metadata;
using elementtest::section;

inline ScriptElement centered(ScriptElement e) {
    e.isCentered = true;
    return e;
}

inline ScriptElement pageBreak() {
    ScriptElement e;
    e.type = ElementType::pageBreak;
    return e;
}

// Replaces the revisions the element had. The map goes from a revision key to pairs of numbers; a
// key may have an empty list.
inline ScriptElement withRevisions(ScriptElement e, const MarkRangeMap& ranges) {
    e.revisions = RevisionRanges{ranges};
    return e;
}

// Every field of the element, so that two lists with equal descriptions are equal lists.
inline QString describe(const ScriptElement& e) {
    QString out = rawValue(e.type);
    const auto add = [&](const char* name, const QString& value) {
        out += QStringLiteral(" %1=%2").arg(QLatin1String(name), value);
    };
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    if (e.id) {
        add("id", *e.id);
    }
    if (e.content) {
        add("content", u'"' + *e.content + u'"');
    }
    if (e.sceneNumber) {
        add("sceneNumber", u'"' + *e.sceneNumber + u'"');
    }
    if (e.level) {
        add("level", QString::number(*e.level));
    }
    if (e.isCentered) {
        add("isCentered", flag(*e.isCentered));
    }
    // The map {"2": {{0, 1}}} becomes 2:[0,1]; and a key without pairs still shows, as in 15:; for
    // the key 15.
    if (e.revisions) {
        QString ranges;
        for (const auto& [key, pairs] : e.revisions->ranges) {
            ranges += key + u':';
            for (const auto& pair : pairs) {
                QStringList numbers;
                for (const auto n : pair) {
                    numbers << QString::number(n);
                }
                ranges += u'[' + numbers.join(u',') + u']';
            }
            ranges += u';';
        }
        add("revisions", ranges);
    }
    if (e.nextElementIsDualDialogue) {
        add("nextElementIsDualDialogue", flag(*e.nextElementIsDualDialogue));
    }
    if (e.forced) {
        add("forced", flag(*e.forced));
    }
    if (e.authorship) {
        add("authorship", QString::number(e.authorship->ranges.size()));
    }
    return out;
}

// One string per element keeps the list positions, so a failed comparison can point at the
// differing entry.
inline QStringList describe(const Elements& elements) {
    QStringList out;
    for (const auto& e : elements) {
        out << describe(e);
    }
    return out;
}

// A whole document around a body fragment (the children of the body "Content").
inline QByteArray document(const QString& body, const QString& afterBody = QString()) {
    // Both fragments go in as they are, so callers must escape their text themselves. afterBody
    // lands beside Content, still inside the root element.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<FinalDraft DocumentType=\"Script\" Version=\"5\"><Content>") +
            body + QStringLiteral("</Content>") + afterBody + QStringLiteral("</FinalDraft>"))
        .toUtf8();
}

inline QString errorName(const FinalDraftImporter::ImportError& error) {
    using Kind = FinalDraftImporter::ImportError::Kind;
    // Without a default label, compilers can warn here when a kind is added. A value outside the
    // list falls through to an empty name.
    switch (error.kind) {
        case Kind::parseFailure:
            return QStringLiteral("parseFailure");
        case Kind::unreadable:
            return QStringLiteral("unreadable");
        case Kind::notFinalDraft:
            return QStringLiteral("notFinalDraft");
        case Kind::noContent:
            return QStringLiteral("noContent");
    }
    return {};
}

}  // namespace vivevod::fdxtest

// Makes the element usable in QVariant and test data. The macro has to stand at global scope,
// hence the full name after the namespace.
Q_DECLARE_METATYPE(vivevod::ScriptElement)
