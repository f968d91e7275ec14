// The title page, SmartType lists and production sections of a Final Draft document.
#include "fdx/FdxText.h"
#include "fdx/FinalDraftExporter.h"

#include <QStringList>

#include <algorithm>
#include <set>

namespace vivevod {

using namespace Qt::Literals::StringLiterals;

namespace {

// One title-page paragraph waiting to be written. An empty text stands for a blank spacer line and
// comes out as a self-closing Paragraph element.
struct Entry {
    QString alignment;
    QString text;
};

// The value under `key`, or under `alternative` when `key` is not in the map at all.
std::optional<QString> lookup(const std::map<QString, QString>& map, const QString& key,
                              const QString& alternative = {}) {
    // A key that is present wins even when its value is empty: with "author" set to "" and
    // "authors" set to "Ann", the result is "", and the caller then leaves the author out.
    if (const auto it = map.find(key); it != map.end()) {
        return it->second;
    }
    if (!alternative.isEmpty()) {
        if (const auto it = map.find(alternative); it != map.end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

bool isNonEmpty(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

// The pieces between line feeds, empty pieces dropped, not trimmed.
QStringList linesOf(const QString& value) {
    // Skipping empty pieces means "A\n\nB" gives two lines, so blank lines inside a value do not
    // reach the page.
    return value.split(u'\n', Qt::SkipEmptyParts);
}

QString yesNo(bool value) {
    return value ? u"Yes"_s : u"No"_s;
}

// An absent value writes no attribute at all, which keeps "not stated" distinct from "No". The
// name goes out unescaped, so callers must pass a valid attribute name; here they pass literals.
void addFlag(QString& out, QStringView name, const std::optional<bool>& value) {
    if (value) {
        out += u' ' + name.toString() + u"=\""_s + yesNo(*value) + u'"';
    }
}

// Only absence suppresses the attribute: a present but empty string is still written, as in
// Mark="".
void addText(QString& out, QStringView name, const std::optional<QString>& value) {
    if (value) {
        out +=
            u' ' + name.toString() + u"=\""_s + FinalDraftExporter::escapeAttribute(*value) + u'"';
    }
}

}  // namespace

// Gathers the paragraphs in page order first and turns them into XML at the end, so each field's
// branch decides only its lines and the blanks around them. The importer reads a page of this
// shape field by field, so changing the order or the spacing here also affects reading back.
QString FinalDraftExporter::titlePageXML(const std::map<QString, QString>& metadata) {
    std::vector<Entry> entries;
    const auto add = [&](const QString& alignment, const QString& text, int count = 1) {
        for (int i = 0; i < count; ++i) {
            entries.push_back({alignment, text});
        }
    };
    const QString center = u"Center"_s;
    const QString left = u"Left"_s;
    const QString right = u"Right"_s;

    // These blanks move the title down the page. They and the eight right-aligned ones further
    // down do not depend on the metadata, so an empty map still gives 26 blank paragraphs.
    add(center, {}, 18);
    if (const auto title = lookup(metadata, u"title"_s); isNonEmpty(title)) {
        add(center, *title);
        add(center, {}, 2);
    }
    if (const auto credit = lookup(metadata, u"credit"_s); isNonEmpty(credit)) {
        add(center, *credit);
        add(center, {});
    }
    if (const auto author = lookup(metadata, u"author"_s, u"authors"_s); isNonEmpty(author)) {
        add(center, *author);
    }
    if (const auto story = lookup(metadata, u"story by"_s, u"storyBy"_s); isNonEmpty(story)) {
        add(center, {});
        add(center, u"Story by"_s);
        for (const QString& line : linesOf(*story)) {
            add(center, line);
        }
    }
    if (const auto source = lookup(metadata, u"source"_s); isNonEmpty(source)) {
        add(center, {});
        for (const QString& line : linesOf(*source)) {
            add(center, line);
        }
    }
    // The three values are pooled before anything is added, so one blank line precedes the whole
    // block rather than each value, and no blank is added when all three are missing.
    QStringList leftBlock;
    for (const QString& key : {u"notes"_s, u"copyright"_s, u"rights"_s}) {
        if (const auto value = lookup(metadata, key); isNonEmpty(value)) {
            leftBlock += linesOf(*value);
        }
    }
    if (!leftBlock.isEmpty()) {
        add(left, {});
        for (const QString& line : leftBlock) {
            add(left, line);
        }
    }
    add(right, {}, 8);
    if (const auto contact = lookup(metadata, u"contact"_s); isNonEmpty(contact)) {
        for (const QString& line : linesOf(*contact)) {
            add(right, line);
        }
    }
    if (const auto date = lookup(metadata, u"draft date"_s); isNonEmpty(date)) {
        // The blank sets the date apart from the contact lines above it.
        add(right, {});
        add(right, *date);
    }

    QString out = u"  <TitlePage>\n    <Content>\n"_s;
    for (const Entry& entry : entries) {
        if (entry.text.isEmpty()) {
            out += u"      <Paragraph Alignment=\""_s + entry.alignment + u"\"/>\n"_s;
        } else {
            out += u"      <Paragraph Alignment=\""_s + entry.alignment + u"\">\n"_s;
            out += u"        <Text>"_s + escapeText(entry.text) + u"</Text>\n"_s;
            out += u"      </Paragraph>\n"_s;
        }
    }
    out += u"    </Content>\n  </TitlePage>\n"_s;
    return out;
}

// Defaults go through appendUnique so that they enter the member set as well as the entries; a
// document value equal to a default is then not listed twice.
FinalDraftExporter::SmartTypeList::SmartTypeList(std::initializer_list<QString> defaults) {
    for (const QString& entry : defaults) {
        appendUnique(entry, *this);
    }
}

// The member set decides whether a value is new, while the entries keep the order of first
// appearance, which is the order written. The insert takes a copy, so the trimmed string can still
// be moved into the entries afterwards.
void FinalDraftExporter::appendUnique(QStringView value, SmartTypeList& list) {
    QString trimmed = fdxtext::trimmedBlanks(value);
    if (!trimmed.isEmpty() && list.members.insert(trimmed).second) {
        list.entries.push_back(std::move(trimmed));
    }
}

QString FinalDraftExporter::smartTypeXML(const std::vector<ScriptElement>& elements) {
    SmartTypeList characters{};
    SmartTypeList extensions = {u"(V.O.)"_s, u"(O.S.)"_s, u"(O.C.)"_s, u"(CONT'D)"_s};
    SmartTypeList sceneIntros = {u"INT"_s, u"EXT"_s, u"I/E"_s};
    SmartTypeList locations{};
    SmartTypeList timesOfDay = {u"DAY"_s,   u"NIGHT"_s,         u"MORNING"_s,   u"EVENING"_s,
                                u"LATER"_s, u"MOMENTS LATER"_s, u"CONTINUOUS"_s};
    SmartTypeList transitions = {u"CUT TO:"_s,  u"FADE IN:"_s,     u"FADE OUT."_s,
                                 u"FADE TO:"_s, u"DISSOLVE TO:"_s, u"BACK TO:"_s};

    for (const ScriptElement& e : elements) {
        // Only headings, cues and transitions feed the lists: the text of other paragraphs
        // (which may be very long) is not read.
        if (e.type != ElementType::sceneHeading && !isAnyCharacterCue(e.type) &&
            e.type != ElementType::transition) {
            continue;
        }
        // The visible text has no emphasis markers or notes, so they cannot end up in a list.
        // Missing content becomes an empty string, which adds nothing below.
        QString t = plainText(e.content.value_or(QString()));
        switch (e.type) {
            case ElementType::sceneHeading: {
                // For "INT. KITCHEN - DAY" the first ". " is at 3, giving the intro "INT" and the
                // rest "KITCHEN - DAY". "INT./EXT. CAR" splits at 8, because the first full stop
                // has no space after it. A heading without ". " feeds no list.
                const qsizetype stop = t.indexOf(u". "_s);
                if (stop < 0) {
                    break;
                }
                appendUnique(QStringView(t).first(stop), sceneIntros);
                const QStringView rest = QStringView(t).sliced(stop + 2);
                // The last dash separates the time, so "HOUSE - KITCHEN - NIGHT" gives the
                // location "HOUSE - KITCHEN" and the time "NIGHT".
                const qsizetype dash = rest.lastIndexOf(u" - "_s);
                if (dash >= 0) {
                    appendUnique(rest.first(dash), locations);
                    appendUnique(rest.sliced(dash + 3), timesOfDay);
                } else {
                    appendUnique(rest, locations);
                }
                break;
            }
            case ElementType::character:
            case ElementType::dualDialogueCharacter: {
                // The caret has to go first: left in place, it would hide a closing parenthesis
                // from the loop below, and "BOB (V.O.) ^" would be listed whole as a character.
                if (t.endsWith(u'^')) {
                    t = fdxtext::trimmedBlanks(QStringView(t).chopped(1));
                }
                // Peels extensions off from the right: "ANNA (V.O.) (CONT'D)" yields "(CONT'D)",
                // then "(V.O.)", and leaves "ANNA". Each pass shortens the text, and a closing
                // parenthesis without an opening one ends the loop.
                while (t.endsWith(u')')) {
                    const qsizetype open = t.lastIndexOf(u'(');
                    if (open < 0) {
                        break;
                    }
                    appendUnique(QStringView(t).sliced(open), extensions);
                    t = fdxtext::trimmedBlanks(QStringView(t).first(open));
                }
                appendUnique(t, characters);
                break;
            }
            case ElementType::transition:
                appendUnique(t, transitions);
                break;
            default:
                break;
        }
    }

    // The opening tag is stored apart from the name because SceneIntros carries a Separator
    // attribute that its closing tag must not repeat. The list pointers refer to locals of this
    // function.
    struct List {
        const char16_t* name;
        const char16_t* opening;
        const char16_t* item;
        const SmartTypeList* list;
    };
    const List lists[] = {
        {u"Characters", u"<Characters>", u"Character", &characters},
        {u"Extensions", u"<Extensions>", u"Extension", &extensions},
        {u"SceneIntros", u"<SceneIntros Separator=\". \">", u"SceneIntro", &sceneIntros},
        {u"Locations", u"<Locations>", u"Location", &locations},
        {u"TimesOfDay", u"<TimesOfDay>", u"TimeOfDay", &timesOfDay},
        {u"Transitions", u"<Transitions>", u"Transition", &transitions},
    };
    QString out = u"  <SmartType>\n"_s;
    for (const List& list : lists) {
        const QString item = QString::fromUtf16(list.item);
        out += u"    "_s + QString::fromUtf16(list.opening) + u'\n';
        // A list without entries still gets its opening and closing tags, as Characters does in a
        // script without cues.
        for (const QString& entry : list.list->entries) {
            out += u"      <"_s + item + u'>' + escapeText(entry) + u"</"_s + item + u">\n"_s;
        }
        out += u"    </"_s + QString::fromUtf16(list.name) + u">\n"_s;
    }
    out += u"  </SmartType>\n"_s;
    return out;
}

QString FinalDraftExporter::moresAndContinuedsXML(
    const std::optional<ProductionSettings>& production) {
    // Without either group the whole element is left out. A group that is present but has no
    // fields set still writes its bare element.
    if (!production || (!production->dialogueBreaks && !production->sceneBreaks)) {
        return {};
    }
    QString out = u"  <MoresAndContinueds>\n"_s;
    if (const auto& d = production->dialogueBreaks) {
        QString attributes;
        addFlag(attributes, u"AutomaticCharacterContinueds", d->automaticCharacterContinueds);
        addFlag(attributes, u"BottomOfPage", d->bottomOfPage);
        addText(attributes, u"DialogueBottom", d->dialogueBottom);
        addText(attributes, u"DialogueTop", d->dialogueTop);
        addFlag(attributes, u"TopOfNext", d->topOfNext);
        out += u"    <DialogueBreaks"_s + attributes + u"/>\n"_s;
    }
    if (const auto& s = production->sceneBreaks) {
        QString attributes;
        addFlag(attributes, u"ContinuedNumber", s->continuedNumber);
        addText(attributes, u"SceneBottom", s->sceneBottom);
        addFlag(attributes, u"SceneBottomOfPage", s->sceneBottomOfPage);
        addText(attributes, u"SceneTop", s->sceneTop);
        addFlag(attributes, u"SceneTopOfNext", s->sceneTopOfNext);
        out += u"    <SceneBreaks"_s + attributes + u"/>\n"_s;
    }
    out += u"  </MoresAndContinueds>\n"_s;
    return out;
}

// An active set stored in the production settings overrides the caller's default; with neither,
// ActiveSet is omitted. The result is empty or begins with a space, so it can follow the element
// name directly.
QString FinalDraftExporter::revisionsAttributes(const std::optional<ProductionSettings>& production,
                                                std::optional<std::int64_t> defaultActiveSet) {
    QString out;
    std::optional<std::int64_t> active = defaultActiveSet;
    if (production && production->activeRevisionSetId) {
        active = production->activeRevisionSetId;
    }
    if (active) {
        out += u" ActiveSet=\""_s + QString::number(*active) + u'"';
    }
    if (production) {
        addFlag(out, u"RevisionMode", production->revisionMode);
        addText(out, u"Location", production->markLocation);
    }
    return out;
}

// There are three outcomes: a full list when the settings hold sets or the script has marks, a
// bare element with attributes when there are only other production settings, and otherwise an
// empty string.
QString FinalDraftExporter::revisionsXML(const std::optional<ProductionSettings>& production,
                                         const std::vector<ScriptElement>& elements) {
    std::set<std::int64_t> used;
    for (const ScriptElement& e : elements) {
        if (!e.revisions) {
            continue;
        }
        for (const auto& entry : e.revisions->ranges) {
            // Keys that are not numbers or are below 1 are skipped, the same rule revisionLevels
            // applies when it assigns levels to text runs.
            if (const auto level = fdxtext::parseDecimalInteger(entry.first);
                level && *level >= 1) {
                used.insert(*level);
            }
        }
    }

    std::vector<ProductionSettings::RevisionSet> sets;
    if (production && production->revisionSets) {
        sets = *production->revisionSets;
    }
    // An empty stored list counts as no list. Marks in the script then bring in the default sets,
    // so that their levels have definitions to refer to.
    if (sets.empty()) {
        if (used.empty()) {
            if (production && !production->isEmpty()) {
                return u"  <Revisions"_s + revisionsAttributes(production, std::nullopt) +
                       u"/>\n"_s;
            }
            return {};
        }
        sets = ProductionSettings::finalDraftDefaultSets();
    }

    std::optional<std::int64_t> defaultActiveSet;
    if (!used.empty()) {
        std::int64_t largestId = 1;
        if (!sets.empty()) {
            largestId =
                std::max_element(sets.begin(), sets.end(), [](const auto& a, const auto& b) {
                    return a.id < b.id;
                })->id;
        }
        // The set is ordered, so its last element is the highest level used. With set ids up to 3
        // and levels 2 and 5 in use, the default is 3; with only level 2 in use, it is 2.
        defaultActiveSet = std::min(largestId, *used.rbegin());
    }

    // Sorts the local copy, leaving the caller's settings untouched; sets with equal ids keep
    // their given order.
    std::stable_sort(sets.begin(), sets.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    QString out = u"  <Revisions"_s + revisionsAttributes(production, defaultActiveSet) + u">\n"_s;
    for (const auto& set : sets) {
        QString line = u"    <Revision ID=\""_s + QString::number(set.id) + u'"';
        addText(line, u"Name", set.name);
        addText(line, u"PageColor", set.color);
        addText(line, u"Mark", set.mark);
        addText(line, u"Style", set.style);
        addFlag(line, u"FullRevision", set.fullRevision);
        out += line + u"/>\n"_s;
    }
    out += u"  </Revisions>\n"_s;
    return out;
}

QString FinalDraftExporter::sceneNumberOptionsXML(
    const std::optional<ProductionSettings>& production) {
    if (!production || !production->sceneNumberOptions || production->sceneNumberOptions->empty()) {
        return {};
    }
    QString attributes;
    // The map is ordered by its keys, so the attributes come out in one fixed order.
    for (const auto& [key, value] : *production->sceneNumberOptions) {
        // A key becomes an attribute name, which cannot be escaped the way a value can, so a key
        // that fails the check is dropped together with its value. If none pass, the element is
        // written without attributes.
        if (fdxtext::isAttributeName(key)) {
            attributes += u' ' + key + u"=\""_s + escapeAttribute(value) + u'"';
        }
    }
    return u"  <SceneNumberOptions"_s + attributes + u"/>\n"_s;
}

}  // namespace vivevod
