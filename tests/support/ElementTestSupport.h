#pragma once

#include "model/ScriptElement.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

// Element builders and readable descriptions shared by the tests of the screenplay readers and
// writers.
namespace vivevod::elementtest {

using Elements = std::vector<ScriptElement>;
using Metadata = std::map<QString, QString>;

inline ScriptElement el(ElementType type, const QString& content) {
    ScriptElement e;
    e.type = type;
    e.content = content;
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

// One "key=value" line per entry, in key order.
inline QStringList describe(const Metadata& metadata) {
    QStringList out;
    for (const auto& [key, value] : metadata) {
        out << key + u'=' + value;
    }
    return out;
}

}  // namespace vivevod::elementtest

Q_DECLARE_METATYPE(vivevod::elementtest::Elements)
Q_DECLARE_METATYPE(vivevod::elementtest::Metadata)
