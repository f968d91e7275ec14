// JSON forms of the version-history records.
#include "model/AnyCodable.h"
#include "model/HistoryEntry.h"
#include "model/JSONPatchOperation.h"
#include "model/PatchEntry.h"
#include "model/SnapshotEntry.h"

#include <QLoggingCategory>

#include <mutex>

namespace vivevod {

// ---- AnyCodable

AnyCodable AnyCodable::fromJson(json::Ref value, json::DecodeContext& ctx) {
    if (!value.isValid()) {
        ctx.fail(json::DecodeError::Code::DataCorrupted, QStringLiteral("Unsupported JSON value"));
        return {};
    }
    switch (value.kind()) {
        case json::Kind::Null:
            return AnyCodable();
        case json::Kind::Bool:
            return AnyCodable(value.boolValue());
        case json::Kind::Int:
        case json::Kind::UInt:
        case json::Kind::Double:
            // Whole numbers try the signed form first, then the unsigned one for values past its
            // maximum, such as 9223372036854775808. What neither takes falls through to double.
            if (value.readsAsInteger()) {
                if (const auto i = value.wholeInt64()) {
                    return AnyCodable(*i);
                }
                if (const auto u = value.wholeUInt64()) {
                    return AnyCodable(*u);
                }
            }
            if (const auto d = value.number()) {
                return AnyCodable(*d);
            }
            // A number that fits none of the three forms leaves the switch and reaches the failure
            // at the end.
            break;
        case json::Kind::String:
            return AnyCodable(value.toQString());
        case json::Kind::Array: {
            List items;
            items.reserve(value.size());
            std::size_t index = 0;
            for (const json::Ref item : value.elements()) {
                // The index is on the path while the item is read, so a nested fault is reported
                // under it. The pop comes before the failure test, which keeps pushes and pops
                // balanced on the early return too.
                ctx.push(index++);
                items.push_back(fromJson(item, ctx));
                ctx.pop();
                if (ctx.failed()) {
                    return {};
                }
            }
            return AnyCodable(std::move(items));
        }
        case json::Kind::Object: {
            Map members;
            for (const auto member : value.members()) {
                ctx.push(member.key);
                AnyCodable item = fromJson(member.value, ctx);
                ctx.pop();
                if (ctx.failed()) {
                    return {};
                }
                // A repeated key keeps its last value, as JSONValue does.
                members.insert_or_assign(member.keyString(), std::move(item));
            }
            return AnyCodable(std::move(members));
        }
    }
    ctx.fail(json::DecodeError::Code::DataCorrupted, QStringLiteral("Unsupported JSON value"));
    return {};
}

// Reads the value and drops the result, so checking accepts exactly what reading accepts.
void AnyCodable::checkJson(json::Ref value, json::DecodeContext& ctx) {
    (void)fromJson(value, ctx);
}

void AnyCodable::toJson(json::Writer& w) const {
    std::visit(
        [&w](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Null>) {
                w.nullValue();
            } else if constexpr (std::is_same_v<T, bool>) {
                w.value(v);
            } else if constexpr (std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, std::uint64_t> || std::is_same_v<T, double>) {
                w.value(v);
            } else if constexpr (std::is_same_v<T, QString>) {
                w.value(QStringView(v));
            } else if constexpr (std::is_same_v<T, List>) {
                w.beginArray();
                for (const auto& item : v) {
                    item.toJson(w);
                }
                w.endArray();
            } else {
                // Stops the build if the variant gains an alternative that no branch above
                // handles, which would otherwise be treated as an object.
                static_assert(std::is_same_v<T, Map>);
                w.beginObject();
                for (const auto& [key, item] : v) {
                    w.key(QStringView(key));
                    item.toJson(w);
                }
                w.endObject();
            }
        },
        m_value);
}

// ---- JSONPatchOperation

JSONPatchOperation JSONPatchOperation::fromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::readRecord<JSONPatchOperation>(value, ctx);
}

void JSONPatchOperation::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// ---- SnapshotEntry

SnapshotEntry SnapshotEntry::fromJson(json::Ref value, json::DecodeContext& ctx) {
    SnapshotEntry e;
    // The fields are filled in place, so a failure may leave some of them set; a fresh record is
    // returned rather than the half-read one.
    if (!json::readFields(value, ctx, e, jsonFields())) {
        return SnapshotEntry{};
    }
    return e;
}

void SnapshotEntry::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// ---- PatchEntry

PatchEntry PatchEntry::fromJson(json::Ref value, json::DecodeContext& ctx) {
    PatchEntry e;
    if (!json::readFields(value, ctx, e, jsonFields())) {
        return PatchEntry{};
    }
    return e;
}

void PatchEntry::toJson(json::Writer& w) const {
    json::writeRecord(w, *this);
}

// ---- HistoryEntry

namespace {

Q_LOGGING_CATEGORY(lcHistory, "ziri.roredodaz.vivevod.model.history", QtWarningMsg)

// The note a checked history element carries (json::Deferral).
constexpr std::uint8_t kNoteValid = 1;
// The flags and the depth share one byte: a valid snapshot in pretty form at depth 2 is 1 + 2 + 4
// + (2 << 3) = 23, and 23 >> 3 gives the 2 back.
constexpr std::uint8_t kNoteSnapshot = 2;
constexpr std::uint8_t kNotePretty = 4;
constexpr int kNoteDepthShift = 3;  // the element's nesting depth, in the remaining bits

}  // namespace

// The kept text of one entry and, once asked for, its decoded payload. Copies of an entry share
// one instance through a pointer to const, so nothing but the guarded cache changes after it is
// built.
struct HistoryEntry::Stored {
    QByteArray source;  // the whole file's bytes, shared
    qsizetype offset = 0;
    qsizetype length = 0;
    int depth = 0;
    Kind kind = Kind::patch;
    bool prettyText = false;  // the writer's own form at `depth`
    mutable std::once_flag once;
    // Mutable because the const payload() fills it; written only inside the call_once on `once`.
    mutable std::optional<std::variant<SnapshotEntry, PatchEntry>> decoded;

    std::string_view text() const {
        return std::string_view(source.constData() + offset, std::size_t(length));
    }

    const std::variant<SnapshotEntry, PatchEntry>& payload() const {
        // Concurrent first callers wait here until one of them has decoded. The reference returned
        // stays valid as long as this object lives.
        std::call_once(once, [this] {
            // Wraps the text without copying it; `source` owns the bytes and outlives the parsed
            // document, which is local to this call.
            const QByteArray bytes = QByteArray::fromRawData(source.constData() + offset, length);
            json::DecodeContext ctx;
            auto doc = json::Document::parse(bytes);
            if (doc) {
                HistoryEntry entry = HistoryEntry::fromJson(doc->root(), ctx);
                // An entry that came back stored again would hold only a placeholder in m_payload,
                // so it is not accepted as decoded.
                if (!ctx.failed() && !entry.m_stored) {
                    decoded = std::move(entry.m_payload);
                    return;
                }
            }
            // The text was checked when it was read, so this cannot happen.
            qCWarning(lcHistory) << "a checked history entry no longer reads; length" << length;
            // `decoded` must hold something on every path, because it is dereferenced right after;
            // an empty patch stands in.
            decoded = PatchEntry(0, std::nullopt, {}, std::nullopt);
        });
        return *decoded;
    }
};

// The variant cannot be empty, so it gets an empty patch as a placeholder. Read the content
// through payload(), which looks at m_stored first, and not from m_payload directly.
HistoryEntry::HistoryEntry(std::shared_ptr<const Stored> stored)
    : m_payload(PatchEntry(0, std::nullopt, {}, std::nullopt)), m_stored(std::move(stored)) {}

qsizetype HistoryEntry::storedSize() const {
    return m_stored ? m_stored->length : 0;
}

HistoryEntry::Kind HistoryEntry::kind() const {
    // Answered from the note taken at reading time, so asking for the kind does not decode the
    // text.
    if (m_stored) {
        return m_stored->kind;
    }
    // Index 0 is SnapshotEntry, the variant's first alternative; reordering the alternatives would
    // swap the kinds.
    return m_payload.index() == 0 ? Kind::snapshot : Kind::patch;
}

const std::variant<SnapshotEntry, PatchEntry>& HistoryEntry::payload() const {
    return m_stored ? m_stored->payload() : m_payload;
}

std::variant<SnapshotEntry, PatchEntry>& HistoryEntry::mutablePayload() {
    if (m_stored) {
        // Copies the payload, since other entries may share the decoded one, and does so before
        // the reset, which may destroy its owner. From here on the entry is written from its
        // payload, so edits are not lost to the old text.
        m_payload = m_stored->payload();
        m_stored.reset();
    }
    return m_payload;
}

bool operator==(const HistoryEntry& a, const HistoryEntry& b) {
    // Two copies sharing one kept text are equal without decoding it. Otherwise both sides are
    // decoded and compared by content, so differences in layout alone do not count.
    if (a.m_stored && a.m_stored == b.m_stored) {
        return true;
    }
    return a.payload() == b.payload();
}

HistoryEntry HistoryEntry::fromJson(json::Ref value, json::DecodeContext& ctx) {
    if (value.isDeferred()) {
        const std::uint8_t note = value.deferredNote();
        // checkStored returns 0 for an element that failed its check, so such an element never
        // becomes a stored entry.
        if (!(note & kNoteValid)) {
            ctx.fail(json::DecodeError::Code::DataCorrupted,
                     QStringLiteral("Unreadable history entry"));
            return HistoryEntry(PatchEntry(0, std::nullopt, {}, std::nullopt));
        }
        auto stored = std::make_shared<Stored>();
        stored->source = value.documentBytes();
        stored->offset = value.deferredOffset();
        stored->length = qsizetype(value.deferredText().size());
        // Without the pretty flag these bits are 0 and toJson does not use the depth.
        stored->depth = note >> kNoteDepthShift;
        stored->kind = (note & kNoteSnapshot) ? Kind::snapshot : Kind::patch;
        stored->prettyText = (note & kNotePretty) != 0;
        return HistoryEntry(std::shared_ptr<const Stored>(std::move(stored)));
    }
    json::ObjectReader r(value, ctx);
    const QString type = r.string("type");
    if (!ctx.failed()) {
        if (type == u"snapshot") {
            return HistoryEntry(SnapshotEntry::fromJson(value, ctx));
        }
        if (type == u"patch") {
            return HistoryEntry(PatchEntry::fromJson(value, ctx));
        }
        // Puts "type" on the error path, so the fault points at the member and not at the whole
        // entry.
        ctx.push("type");
        ctx.fail(json::DecodeError::Code::DataCorrupted,
                 QStringLiteral("Unknown history entry kind: ") + type);
        ctx.pop();
    }
    return HistoryEntry(PatchEntry(0, std::nullopt, {}, std::nullopt));
}

// Has to refuse whatever fromJson refuses: a stored entry is decoded later from text that passed
// here, when there is no caller's context left to report a fault to.
void HistoryEntry::checkJson(json::Ref value, json::DecodeContext& ctx) {
    json::ObjectReader r(value, ctx);
    const QString type = r.string("type");
    if (ctx.failed()) {
        return;
    }
    if (type == u"snapshot") {
        json::checkRecord<SnapshotEntry>(value, ctx);
    } else if (type == u"patch") {
        json::checkRecord<PatchEntry>(value, ctx);
    } else {
        ctx.push("type");
        ctx.fail(json::DecodeError::Code::DataCorrupted,
                 QStringLiteral("Unknown history entry kind: ") + type);
        ctx.pop();
    }
}

std::uint8_t HistoryEntry::checkStored(json::Ref element, int depth, bool prettyText,
                                       json::DecodeContext& ctx) {
    // Most entries read: check without the path bookkeeping, and again with it only to say
    // where an entry that does not read goes wrong.
    json::DecodeContext quick(json::DecodeContext::Detail::outcomeOnly);
    checkJson(element, quick);
    if (quick.failed()) {
        checkJson(element, ctx);
        // A note without the valid bit; the second check has put the fault and its path into
        // `ctx`.
        return 0;
    }
    if (quick.normalized()) {
        ctx.markNormalized();
    }
    std::uint8_t note = kNoteValid;
    // The check has already shown that "type" is a string and one of the two known kinds, so
    // anything but "snapshot" is a patch.
    if (element.find("type").utf8() == "snapshot") {
        note |= kNoteSnapshot;
    }
    // Five bits remain for the depth, so 31 is the deepest that fits: 31 << 3 plus the three flags
    // is 255. A deeper entry is still kept as text but is written from its payload. The test reads
    // `ctx`, so a normalized mark already there also withholds the pretty flag.
    if (depth < (1 << (8 - kNoteDepthShift)) && !ctx.normalized() && prettyText) {
        note |= kNotePretty | std::uint8_t(depth << kNoteDepthShift);
    }
    return note;
}

void HistoryEntry::toJson(json::Writer& w) const {
    // The writer may decline the text, for which reason it is asked last and its answer decides;
    // the entry is then decoded if need be and written field by field.
    if (m_stored && m_stored->prettyText && w.prettyText(m_stored->text(), m_stored->depth)) {
        return;
    }
    std::visit([&w](const auto& entry) { entry.toJson(w); }, payload());
}

std::vector<HistoryEntry> historyEntriesFromJson(json::Ref value, json::DecodeContext& ctx) {
    return json::ValueCodec<std::vector<HistoryEntry>>::read(value, ctx);
}

void toJson(const std::vector<HistoryEntry>& entries, json::Writer& writer) {
    json::ValueCodec<std::vector<HistoryEntry>>::write(writer, entries);
}

}  // namespace vivevod
