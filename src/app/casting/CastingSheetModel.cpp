/*
 * Keeps a working copy of a casting together with the voices, speakers, profiles and lines around
 * it, and answers what a casting view needs to show. Setters change the copy and emit changed();
 * the queries compute their answers afresh from it on each call. The casting as first handed in is
 * kept aside, and the counts of lines to regenerate come from comparing the two. Choosing a voice
 * or a delivery also pins that part, and an automatic re-cast carries pinned parts over while
 * dropping the other voices. The static functions at the end only turn values into display text.
 */
#include "casting/CastingSheetModel.h"

#include "AutoCaster.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vivevod {
namespace {

const QString kSeparator = QStringLiteral(" · ");

// Only a count of exactly 1 takes the singular, so zero reads as "0 lines".
QString counted(qsizetype count, const char* singular, const char* plural) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? singular : plural));
}

bool isLine(const TableReadSession::Line& line) {
    return line.segment.kind() == LineSegmenter::Kind::line;
}

// A missing assignment and a missing delivery both count as natural. audioDiffers() relies on
// this, so that storing natural explicitly does not look like a change from storing nothing.
QString deliveryOrNatural(const std::optional<VoiceAssignment>& assignment) {
    if (assignment && assignment->delivery) {
        return *assignment->delivery;
    }
    return delivery::rawValue(Delivery::natural);
}

}  // namespace

// The original is copied from m_c, because contents has already been moved from by then. Voices
// are indexed by id; if an id occurs twice, the index keeps the first, while voiceGroups() still
// lists both.
CastingSheetModel::CastingSheetModel(Contents contents, QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_c(std::move(contents)) {
    m_original = m_c.casting;
    for (const VoiceDescriptor& voice : m_c.voices) {
        m_voicesById.emplace(voice.voiceId, voice);
    }
}

// The value is stored as given, without rounding or clamping. An equal value returns early, so
// listeners are not told of a change that did not happen.
void CastingSheetModel::setPace(double pace) {
    if (m_c.casting.pace == pace) {
        return;
    }
    m_c.casting.pace = pace;
    emit changed();
}

void CastingSheetModel::setEffectiveNarration(LineSegmenter::Narration narration) {
    // A reference, so that the comparison and the write hit the same field. When the me column is
    // shown, the rehearsal scope changes and the casting's own narration stays untouched. The
    // choice must match effectiveNarration(), which reads the value back.
    LineSegmenter::Narration& target =
        m_c.showsMeColumn ? m_c.rehearseNarration : m_c.casting.narration;
    if (target == narration) {
        return;
    }
    target = narration;
    emit changed();
}

// Releasing a pin leaves the current voice in place; it only lets the next recastAutomatically()
// replace it.
void CastingSheetModel::unpin(const QString& name) {
    if (m_c.pinned.erase(name) > 0) {
        emit changed();
    }
}

// Rows follow the order of the speakers. A speaker without a profile or an assignment still gets a
// row, and one with fewer lines than bitPartBelow is marked as a bit part. mainRows() and
// bitPartRows() filter on that flag, so each row falls in exactly one of them.
std::vector<CastingSheetModel::Row> CastingSheetModel::rows() const {
    std::vector<Row> result;
    result.reserve(m_c.speakers.size());
    for (const ScriptIndex::Speaker& speaker : m_c.speakers) {
        Row row;
        row.name = speaker.name;
        row.lineCount = speaker.lineCount;
        const auto profile = m_c.profiles.find(speaker.name);
        row.hint = profileHint(profile == m_c.profiles.end()
                                   ? std::nullopt
                                   : std::optional<CharacterProfile>(profile->second));
        const auto cast = m_c.casting.characters.find(speaker.name);
        if (cast != m_c.casting.characters.end()) {
            row.assignment = cast->second;
        }
        row.pinned = m_c.pinned.contains(speaker.name);
        row.isBitPart = speaker.lineCount < bitPartBelow;
        result.push_back(std::move(row));
    }
    return result;
}

std::vector<CastingSheetModel::Row> CastingSheetModel::mainRows() const {
    std::vector<Row> all = rows();
    std::erase_if(all, [](const Row& row) { return row.isBitPart; });
    return all;
}

std::vector<CastingSheetModel::Row> CastingSheetModel::bitPartRows() const {
    std::vector<Row> all = rows();
    std::erase_if(all, [](const Row& row) { return !row.isBitPart; });
    return all;
}

QString CastingSheetModel::bitPartsLabel() const {
    return counted(qsizetype(bitPartRows().size()), "bit part", "bit parts");
}

QString CastingSheetModel::speakingSummary() const {
    qsizetype lines = 0;
    for (const ScriptIndex::Speaker& speaker : m_c.speakers) {
        lines += speaker.lineCount;
    }
    return counted(qsizetype(m_c.speakers.size()), "speaking part", "speaking parts") + kSeparator +
           counted(lines, "line", "lines");
}

// Builds two halves, what the writer reads and what the app reads. With four speakers, two of them
// ticked and narration on, it gives "You read Anna and Ben · the app reads 2 parts and the
// narrator". Ticked names that are not among the speakers are left out of both the names and the
// counts.
QString CastingSheetModel::partsSummary() const {
    QStringList mine;
    for (const ScriptIndex::Speaker& speaker : m_c.speakers) {
        if (m_c.me.contains(speaker.name)) {
            mine << capitalized(speaker.name);
        }
    }
    // Taken before takeLast() below shortens the list, since the second half still needs the full
    // count.
    const qsizetype n = mine.size();
    const qsizetype total = qsizetype(m_c.speakers.size());
    QString first;
    if (n == 0) {
        first = QStringLiteral("Pick the parts you read");
    } else if (n == 1) {
        first = QStringLiteral("You read ") + mine.front();
    } else {
        const QString last = mine.takeLast();
        first = QStringLiteral("You read ") + mine.join(QStringLiteral(", ")) +
                QStringLiteral(" and ") + last;
    }
    const bool narrated = effectiveNarration() != LineSegmenter::Narration::none;
    QString second;
    // The writer reads every part, so only the narrator can be left for the app. An empty speaker
    // list also lands here, as 0 equals 0.
    if (n == total) {
        second = narrated ? QStringLiteral("the app reads the narrator")
                          : QStringLiteral("the app reads nothing else");
    } else {
        second = QStringLiteral("the app reads ") + counted(total - n, "part", "parts");
        if (narrated) {
            second += QStringLiteral(" and the narrator");
        }
    }
    return first + kSeparator + second;
}

LineSegmenter::Narration CastingSheetModel::effectiveNarration() const {
    return m_c.showsMeColumn ? m_c.rehearseNarration : m_c.casting.narration;
}

// A character without an assignment, without a delivery, or with a delivery text that
// fromRawValue() does not recognise is reported as natural.
Delivery CastingSheetModel::delivery(const QString& name) const {
    const auto cast = m_c.casting.characters.find(name);
    if (cast == m_c.casting.characters.end() || !cast->second.delivery) {
        return Delivery::natural;
    }
    return delivery::fromRawValue(*cast->second.delivery).value_or(Delivery::natural);
}

// Groups appear in the order in which their vendor first occurs, and voices keep their order
// within a group. Voices of one vendor need not be adjacent. A missing vendor and an empty one
// share the same group, whose id is the empty string.
std::vector<CastingSheetModel::VoiceGroup> CastingSheetModel::voiceGroups() const {
    std::vector<VoiceGroup> groups;
    for (const VoiceDescriptor& voice : m_c.voices) {
        const QString key = voice.vendor.value_or(QString());
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const VoiceGroup& g) { return g.id == key; });
        if (group == groups.end()) {
            groups.push_back({key, std::nullopt, {}});
            // push_back() may reallocate and invalidates the end iterator in any case, so the
            // iterator is taken again before use.
            group = groups.end() - 1;
        }
        group->voices.push_back(voice);
    }
    // Candidate titles: a vendor's first non-empty title, for groups of a named vendor.
    bool anyTitle = false;
    std::vector<std::optional<QString>> candidates;
    for (const VoiceGroup& group : groups) {
        std::optional<QString> candidate;
        // front() is valid because a group is created only when there is a voice to put in it.
        const auto& firstVendor = group.voices.front().vendor;
        if (firstVendor && !firstVendor->isEmpty()) {
            for (const VoiceDescriptor& voice : group.voices) {
                if (voice.vendorTitle && !voice.vendorTitle->isEmpty()) {
                    candidate = voice.vendorTitle;
                    break;
                }
            }
        }
        anyTitle = anyTitle || candidate.has_value();
        candidates.push_back(candidate);
    }
    // Titles are set only when they help to tell groups apart: a single group, or groups of which
    // none has a title, stay untitled. Once one group has a title, those without get the general
    // one.
    if (groups.size() > 1 && anyTitle) {
        for (std::size_t i = 0; i < groups.size(); ++i) {
            groups[i].title = candidates[i].value_or(QStringLiteral("Cloud voices"));
        }
    }
    return groups;
}

QString CastingSheetModel::voiceName(const QString& voiceId) const {
    const auto voice = m_voicesById.find(voiceId);
    return voice == m_voicesById.end() ? QStringLiteral("Unknown voice") : voice->second.name;
}

// Joins the known details, for example "she/her · middle aged · en" for a female voice with the
// age "middle_aged" and the language "en". Unknown gender or age is skipped, while the language is
// added every time.
std::optional<QString> CastingSheetModel::voiceDetail(const QString& voiceId) const {
    const auto found = m_voicesById.find(voiceId);
    if (found == m_voicesById.end()) {
        return std::nullopt;
    }
    const VoiceDescriptor& voice = found->second;
    QStringList parts;
    if (const auto words = pronouns(voice.gender)) {
        parts << *words;
    }
    if (voice.age) {
        parts << QString(*voice.age).replace(QLatin1Char('_'), QLatin1Char(' '));
    }
    parts << voice.language;
    return parts.join(kSeparator);
}

// Picks the character's longest line that is still shorter than sampleLineBelow. The strict
// comparison keeps the earlier of two equally long lines, and starting at -1 lets even an empty
// line qualify. If every line is too long, or there is none, the result is empty.
std::optional<QString> CastingSheetModel::sampleLine(const QString& name) const {
    const LineSegmenter::Segment* best = nullptr;
    qsizetype bestLength = -1;
    for (const LineSegmenter::Segment& segment : m_c.segments) {
        if (segment.kind() != LineSegmenter::Kind::line || segment.character() != name) {
            continue;
        }
        const qsizetype length = segment.characterCount();
        if (length < sampleLineBelow && length > bestLength) {
            best = &segment;
            bestLength = length;
        }
    }
    return best == nullptr ? std::nullopt : std::optional<QString>(best->text());
}

// Parts the writer reads need no generated audio and count as zero. For the others a changed voice
// affects all of the character's lines in the session, and going back to the original assignment
// brings the count back to zero.
qsizetype CastingSheetModel::regeneratingLines(const QString& name) const {
    if (m_c.me.contains(name)) {
        return 0;
    }
    const auto lookup = [&](const Casting& casting) -> std::optional<VoiceAssignment> {
        const auto found = casting.characters.find(name);
        return found == casting.characters.end() ? std::nullopt
                                                 : std::optional<VoiceAssignment>(found->second);
    };
    if (!audioDiffers(lookup(m_c.casting), lookup(m_original))) {
        return 0;
    }
    return sessionLineCount(name);
}

qsizetype CastingSheetModel::narrationRegeneratingLines() const {
    if (!audioDiffers(m_c.casting.narrator, m_original.narrator)) {
        return 0;
    }
    // Everything in the session that is not a character's line counts as narration here.
    return qsizetype(std::count_if(m_c.sessionLines.begin(), m_c.sessionLines.end(),
                                   [](const auto& line) { return !isLine(line); }));
}

qsizetype CastingSheetModel::totalRegeneratingLines() const {
    qsizetype total = narrationRegeneratingLines();
    for (const ScriptIndex::Speaker& speaker : m_c.speakers) {
        total += regeneratingLines(speaker.name);
    }
    return total;
}

qsizetype CastingSheetModel::sessionLineCount(const QString& name) const {
    return qsizetype(std::count_if(
        m_c.sessionLines.begin(), m_c.sessionLines.end(),
        [&](const auto& line) { return isLine(line) && line.segment.character() == name; }));
}

// Builds the assignment for a newly chosen voice, or nothing when the id is unknown. The delivery
// carries over from the current assignment if it is a recognised value; the seed is not copied.
std::optional<VoiceAssignment> CastingSheetModel::assignmentFor(
    const QString& voiceId, const std::optional<VoiceAssignment>& current) const {
    const auto voice = m_voicesById.find(voiceId);
    if (voice == m_voicesById.end()) {
        return std::nullopt;
    }
    std::optional<QString> kept;
    if (current && current->delivery && delivery::fromRawValue(*current->delivery)) {
        kept = current->delivery;
    }
    VoiceAssignment assignment;
    assignment.provider = voice_provider_id::rawValue(voice->second.provider);
    assignment.voiceId = voice->second.voiceId;
    assignment.delivery = kept;
    return assignment;
}

// An unknown voice id leaves both the casting and the pins as they were. Otherwise the part is
// pinned, so that a later automatic re-cast keeps the writer's choice.
void CastingSheetModel::assign(const QString& voiceId, const QString& name) {
    const auto cast = m_c.casting.characters.find(name);
    const auto assignment =
        assignmentFor(voiceId, cast == m_c.casting.characters.end()
                                   ? std::nullopt
                                   : std::optional<VoiceAssignment>(cast->second));
    if (!assignment) {
        return;
    }
    m_c.casting.characters[name] = *assignment;
    m_c.pinned.insert(name);
    emit changed();
}

void CastingSheetModel::setNarrator(const QString& voiceId) {
    const auto assignment = assignmentFor(voiceId, m_c.casting.narrator);
    if (!assignment) {
        return;
    }
    m_c.casting.narrator = *assignment;
    // The narrator's pin lives in the same set as the character names, under a reserved key that
    // recastAutomatically() looks up.
    m_c.pinned.insert(QString::fromLatin1(narratorPin));
    emit changed();
}

// A delivery belongs to an assignment, so a character who has no voice yet is passed over without
// a pin or a signal.
void CastingSheetModel::setDelivery(Delivery value, const QString& name) {
    const auto cast = m_c.casting.characters.find(name);
    if (cast == m_c.casting.characters.end()) {
        return;
    }
    cast->second.delivery = delivery::rawValue(value);
    m_c.pinned.insert(name);
    emit changed();
}

void CastingSheetModel::toggleMe(const QString& name) {
    // erase() returns how many entries it removed; zero means the name was not ticked, so it is
    // added instead.
    if (!m_c.me.erase(name)) {
        m_c.me.insert(name);
    }
    // The casting carries its own copy of the ticked parts, which has to follow each toggle
    // because recastAutomatically() takes the parts from there.
    m_c.casting.rehearseAs = m_c.me;
    emit changed();
}

// Starts from a casting that holds the settings and the pinned voices only, and hands it to
// AutoCaster with the voices and profiles. The pins and the original casting stay as they are, so
// the regeneration counts still compare with the casting the model was created with.
void CastingSheetModel::recastAutomatically() {
    Casting fresh;
    fresh.narration = m_c.casting.narration;
    fresh.pace = m_c.casting.pace;
    fresh.pronunciations = m_c.casting.pronunciations;
    // The parts the writer reads stay theirs; a re-cast only changes voices.
    fresh.rehearseAs = m_c.casting.rehearseAs;
    // Unpinned characters are left out, so their old voices do not reach the caster.
    for (const auto& [name, assignment] : m_c.casting.characters) {
        if (m_c.pinned.contains(name)) {
            fresh.characters.emplace(name, assignment);
        }
    }
    if (m_c.pinned.contains(QString::fromLatin1(narratorPin))) {
        fresh.narrator = m_c.casting.narrator;
    }
    // Passed in speaker order; speakers without a profile are not offered to the caster.
    std::vector<CharacterProfile> profiles;
    for (const ScriptIndex::Speaker& speaker : m_c.speakers) {
        if (const auto profile = m_c.profiles.find(speaker.name); profile != m_c.profiles.end()) {
            profiles.push_back(profile->second);
        }
    }
    AutoCaster::Options options;
    options.bitPartLines = 2;
    m_c.casting = AutoCaster::cast(profiles, m_c.voices, fresh, options);
    emit changed();
}

// Tells whether two assignments would sound different. Two absent ones are equal, and one absent
// against one present differs. The provider is compared along with the voice id, and deliveries
// are compared after filling in natural.
bool CastingSheetModel::audioDiffers(const std::optional<VoiceAssignment>& a,
                                     const std::optional<VoiceAssignment>& b) {
    if (!a && !b) {
        return false;
    }
    if (!a || !b) {
        return true;
    }
    return a->voiceId != b->voiceId || a->provider != b->provider ||
           deliveryOrNatural(a) != deliveryOrNatural(b) || a->seed != b->seed;
}

// Matches the exact lower-case words; any other value yields nothing, and the callers then leave
// the pronouns out.
std::optional<QString> CastingSheetModel::pronouns(const std::optional<QString>& gender) {
    if (!gender) {
        return std::nullopt;
    }
    if (*gender == QLatin1String("female")) {
        return QStringLiteral("she/her");
    }
    if (*gender == QLatin1String("male")) {
        return QStringLiteral("he/him");
    }
    if (*gender == QLatin1String("neutral")) {
        return QStringLiteral("they/them");
    }
    return std::nullopt;
}

std::optional<QString> CastingSheetModel::profileHint(
    const std::optional<CharacterProfile>& profile) {
    if (!profile) {
        return std::nullopt;
    }
    QStringList parts;
    if (profile->age) {
        const std::int64_t age = *profile->age;
        // Ages below 20 are shown exactly and older ones by decade, through integer division: 17
        // gives "17", while 34 becomes 34 / 10 * 10 = 30 and gives "30s".
        parts << (age < 20 ? QString::number(age) : QStringLiteral("%1s").arg(age / 10 * 10));
    }
    if (const auto words = pronouns(profile->gender)) {
        parts << *words;
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(kSeparator);
}

// One decimal below 10 credits, none from there on: 2.5 gives "2.5" and 12.4 gives "12".
// asprintf() ignores the locale, so the decimal point is a dot everywhere, unlike in paceText().
QString CastingSheetModel::priceText(double credits) {
    return QString::asprintf(credits < 10 ? "%.1f" : "%.0f", credits);
}

// Nothing to regenerate means no note. With a known price the estimate replaces the words "will
// regenerate": 12 lines at 0.5 credits give "12 lines · ~6.0 credits".
std::optional<QString> CastingSheetModel::regenerationNote(qsizetype lines,
                                                           std::optional<double> creditsPerLine) {
    if (lines < 1) {
        return std::nullopt;
    }
    const QString count = counted(lines, "line", "lines");
    if (!creditsPerLine) {
        return count + QStringLiteral(" will regenerate");
    }
    return count + QStringLiteral(" · ~") + priceText(double(lines) * *creditsPerLine) +
           QStringLiteral(" credits");
}

QString CastingSheetModel::rerollLineTitle(std::optional<double> creditsPerLine) {
    if (!creditsPerLine) {
        return QStringLiteral("Reroll This Line");
    }
    return QStringLiteral("Reroll This Line · ~") + priceText(*creditsPerLine) +
           QStringLiteral(" credits");
}

// Unlike regenerationNote(), this returns a title for any count, zero included, and simply omits
// the price when it is unknown.
QString CastingSheetModel::regenerateSceneTitle(qsizetype lines,
                                                std::optional<double> creditsPerLine) {
    QString title = QStringLiteral("Regenerate Scene · ") + counted(lines, "line", "lines");
    if (creditsPerLine) {
        title += QStringLiteral(" · ~") + priceText(double(lines) * *creditsPerLine) +
                 QStringLiteral(" credits");
    }
    return title;
}

// Rounds to hundredths in the default locale, then trims trailing zeros. With a dot as decimal
// point, 1.25 stays "1.25×", 1.5 goes from "1.50" to "1.5×", and 1 goes from "1.00" through "1."
// to "1×".
QString CastingSheetModel::paceText(double pace) {
    const QLocale locale;
    QString text = locale.toString(std::round(pace * 100.0) / 100.0, 'f', 2);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        // Trimming stops at the decimal point, so zeros of the whole part survive. The locale's
        // own zero is checked too, as some locales do not write ASCII digits.
        while (text.endsWith(QLatin1Char('0')) || text.endsWith(locale.zeroDigit())) {
            text.chop(1);
        }
        if (text.endsWith(point)) {
            text.chop(point.size());
        }
    }
    return text + QChar(0x00D7);
}

// Lower-cases the whole name, then raises the first character of each word. Only white space
// starts a new word, so "ANNA MAE" becomes "Anna Mae" and "MARY-ANN" becomes "Mary-ann".
QString CastingSheetModel::capitalized(const QString& name) {
    QString result = name.toLower();
    bool wordStart = true;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            result[i] = c.toUpper();
            wordStart = false;
        }
    }
    return result;
}

}  // namespace vivevod
