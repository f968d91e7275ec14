// Every record read and written from its field table, checked from that table alone: a sample
// with every member present comes back byte for byte; each optional member may be missing or
// null; each required member missing or null fails with "missing key" at its key; a member of
// the wrong JSON kind fails with a type mismatch at its key; unknown keys survive where the
// record keeps them and are dropped elsewhere.
#include "json/JsonRecord.h"
#include "model/AnyCodable.h"
#include "model/CharacterInfo.h"
#include "model/CompleteScriptData.h"
#include "model/HistoryEntry.h"
#include "model/JSONPatchOperation.h"
#include "model/PatchEntry.h"
#include "model/ProductionSettings.h"
#include "model/Script.h"
#include "model/ScriptElement.h"
#include "model/ScriptMetadata.h"
#include "model/SnapshotEntry.h"
#include "model/VoiceSettings.h"
#include "project/FileMetadata.h"
#include "project/FolFile.h"
#include "project/SyncBinding.h"

#include "support/TestRegistry.h"

#include <QTest>

#include <functional>

using namespace vivevod;
using Code = json::DecodeError::Code;

namespace {

// Selects the generic Sample further down. A type without a static jsonFields() needs a Sample
// specialization of its own.
template <typename T>
concept HasTable = requires {
    T::jsonFields();
};

// Declared without a body, so a record member whose type has no sample stops the build instead of
// going unchecked.
template <typename T>
struct Sample;

template <typename T>
void writeSample(json::Writer& w) {
    Sample<T>::write(w);
}

template <>
struct Sample<QString> {
    // The accented letter takes the byte comparison through non-ASCII text. The output starts with
    // a quote, which is how the wrong-kind change recognises a string member.
    static void write(json::Writer& w) { w.value(QStringLiteral("s\u00e9")); }
};
template <>
struct Sample<bool> {
    static void write(json::Writer& w) { w.value(true); }
};
// 1 also suits a project file's format version.
template <>
struct Sample<std::int64_t> {
    static void write(json::Writer& w) { w.value(std::int64_t(1)); }
};
template <>
struct Sample<double> {
    // 2.5 is exact in binary, so it can come back as the same digits.
    static void write(json::Writer& w) { w.value(2.5); }
};
template <typename T>
struct Sample<std::vector<T>> {
    // One element is enough to reach the element type's own reader and writer. For a vector of
    // records the element is that record's complete table sample.
    static void write(json::Writer& w) {
        w.beginArray();
        writeSample<T>(w);
        w.endArray();
    }
};
template <typename T>
struct Sample<std::map<QString, T>> {
    static void write(json::Writer& w) {
        w.beginObject();
        w.key("k");
        writeSample<T>(w);
        w.endObject();
    }
};
template <>
struct Sample<ElementType> {
    static void write(json::Writer& w) { toJson(ElementType::dualDialogueCharacter, w); }
};
template <>
struct Sample<SyncEnvironment> {
    // The name has to be one the binding accepts; an unknown one such as "staging" is refused, as
    // the last test of this class shows.
    static void write(json::Writer& w) { w.value("dev"); }
};
// The value types that are not tables: their own samples.
template <>
struct Sample<RevisionRanges> {
    static void write(json::Writer& w) {
        RevisionRanges{{{QStringLiteral("2"), {{0, 4}}}}}.toJson(w);
    }
};
template <>
struct Sample<AuthorshipRanges> {
    static void write(json::Writer& w) {
        AuthorshipRanges{{{QStringLiteral("ai"), {{1, 2}}}}}.toJson(w);
    }
};
template <>
struct Sample<AnyCodable> {
    // The null inside the list checks that a null held as data is kept, unlike a null member of a
    // record, which reads as absent.
    static void write(json::Writer& w) {
        AnyCodable(AnyCodable::List{AnyCodable(std::int64_t(3)), AnyCodable(QStringLiteral("x")),
                                    AnyCodable()})
            .toJson(w);
    }
};
template <>
struct Sample<HistoryEntry> {
    static void write(json::Writer& w) {
        HistoryEntry(PatchEntry(4, QStringLiteral("d"), {}, true)).toJson(w);
    }
};

// A value of every kind is a valid AnyCodable.
template <typename T>
constexpr bool acceptsAnyKind = std::is_same_v<T, AnyCodable>;

// What happens to the one targeted member: nothing, its key left out, its value replaced by null,
// or its value replaced by one of another JSON kind.
enum class Change { None, Omit, Null, WrongKind };
// Must differ from the table keys, or the record would read it as one of its own members. It is
// written last, and its name also sorts late.
constexpr std::string_view kExtraKey = "zzExtra";

template <typename T>
QByteArray sampleBytes() {
    // Writes in the writer's default style, as the re-encoding in decodeAndEncode does, so the two
    // byte arrays can be compared directly.
    json::Writer w;
    writeSample<T>(w);
    return *w.finish();
}

// The table's sample with the member at `target` changed, and an extra unknown member.
template <typename... Items>
void writeTableSample(json::Writer& w, const json::Fields<Items...>& table, std::size_t target,
                      Change change, bool extra) {
    w.beginObject();
    std::size_t index = 0;
    // Expands the table into one immediately called lambda per item, in table order. The comma
    // fold guarantees that order, and index depends on it.
    std::apply(
        [&](const auto&... item) {
            (
                [&] {
                    using Item = std::decay_t<decltype(item)>;
                    // Items without a key describe no single member. They are passed over and do
                    // not advance index, just as in membersOf.
                    if constexpr (requires { item.key; }) {
                        using Value = typename Item::MemberType;
                        using V = typename json::detail::OptionalValue<Value>::type;
                        // The increment runs for each keyed item, changed or not, so index stays
                        // in step. With target 2 the third keyed member is the changed one.
                        const bool changed = index++ == target;
                        if (changed && change == Change::Omit) {
                            // Leaves only the lambda of this item; the members after it are still
                            // written.
                            return;
                        }
                        w.key(item.key);
                        if (changed && change == Change::Null) {
                            w.nullValue();
                        } else if (changed && change == Change::WrongKind) {
                            // Picks a value of another kind by looking at the sample's first byte.
                            // A QString or SyncEnvironment sample begins with a quote and is
                            // replaced by 12; a bool sample is true and is replaced by "x", as are
                            // numbers, arrays and objects.
                            if (sampleBytes<V>().startsWith('"')) {
                                w.value(std::int64_t(12));
                            } else {
                                w.value("x");
                            }
                        } else {
                            writeSample<V>(w);
                        }
                    }
                }(),
                ...);
        },
        table.items);
    // The extra value is [1,{"a":null}], so a record that keeps unknown keys must also keep
    // nesting and an inner null.
    if (extra) {
        w.key(kExtraKey);
        w.beginArray();
        w.value(std::int64_t(1));
        w.beginObject();
        w.key("a");
        w.nullValue();
        w.endObject();
        w.endArray();
    }
    w.endObject();
}

// Covers the types that have a table. Since writeTableSample calls writeSample for each member, a
// record inside a record is written out in full, down to the plain values.
template <HasTable T>
struct Sample<T> {
    static void write(json::Writer& w) {
        // std::size_t(-1) is the largest index, which no member reaches, so nothing is changed.
        writeTableSample(w, T::jsonFields(), std::size_t(-1), Change::None, false);
    }
};

template <typename... Items>
constexpr bool keepsUnknownKeys(const json::Fields<Items...>&) {
    // A table keeps unknown keys when at least one of its items is not keyed. Keyed items alone
    // give false, and one unkeyed item among them gives true.
    return (!json::detail::isKeyed<Items> || ...);
}

// One table entry: which members are optional and which accept any kind, in table order.
struct MemberInfo {
    std::string_view key;
    bool optional;
    bool anyKind;
};

// Filters and orders items exactly as writeTableSample does, so position i here is the target that
// changes the same member there. Change both together, or the checks would blame the wrong key.
template <typename... Items>
std::vector<MemberInfo> membersOf(const json::Fields<Items...>& table) {
    std::vector<MemberInfo> out;
    std::apply(
        [&](const auto&... item) {
            (
                [&] {
                    using Item = std::decay_t<decltype(item)>;
                    if constexpr (requires { item.key; }) {
                        using Value = typename Item::MemberType;
                        using Opt = json::detail::OptionalValue<Value>;
                        out.push_back(
                            {item.key, Opt::isOptional, acceptsAnyKind<typename Opt::type>});
                    }
                }(),
                ...);
        },
        table.items);
    return out;
}

// Result of one read. When ok is false, error is set for table records but stays empty for
// FolFile, so look at the record type before using it.
struct Outcome {
    bool ok = false;
    QByteArray bytes;  // canonical re-encoding when ok
    std::optional<json::DecodeError> error;
};

template <typename T>
Outcome decodeAndEncode(const QByteArray& bytes) {
    Outcome out;
    // FolFile is read from raw bytes through its own decode, and its failure is passed on without
    // a DecodeError. The other records go through a parsed document and a context.
    if constexpr (std::is_same_v<T, FolFile>) {
        auto file = FolFile::decode(bytes);
        if (!file) {
            return out;
        }
        json::Writer w;
        file->toJson(w);
        out.ok = true;
        out.bytes = *w.finish();
    } else {
        auto doc = json::Document::parse(bytes);
        json::DecodeContext ctx;
        const T value = T::fromJson(doc->root(), ctx);
        // fromJson returns a value even when it failed. Encoding it without this check would turn
        // a read fault into a misleading byte difference.
        if (ctx.failed()) {
            out.error = *ctx.error();
            return out;
        }
        json::Writer w;
        value.toJson(w);
        out.ok = true;
        out.bytes = *w.finish();
    }
    return out;
}

template <typename T>
QByteArray tableSample(std::size_t target, Change change, bool extra) {
    json::Writer w;
    writeTableSample(w, T::jsonFields(), target, change, extra);
    return *w.finish();
}

// Empty when every check holds, else what failed.
template <typename T>
QString checkRecord() {
    // Works in two stages: first the whole sample with an extra key, then each member in turn with
    // its key omitted, null and of the wrong kind. The first failure ends the check, so its text
    // names one member and one change.
    constexpr auto table = T::jsonFields();
    const bool keeps = keepsUnknownKeys(table);
    // FolFile reports every fault as one file error, without a path.
    const bool detailed = !std::is_same_v<T, FolFile>;

    const QByteArray full = tableSample<T>(std::size_t(-1), Change::None, false);
    // The extra key is present in the input in both cases; only the expected output depends on the
    // table. A record that keeps unknown keys must return it, any other must return the plain
    // sample.
    const Outcome whole = decodeAndEncode<T>(tableSample<T>(std::size_t(-1), Change::None, true));
    const QByteArray expectedWhole =
        keeps ? tableSample<T>(std::size_t(-1), Change::None, true) : full;
    if (!whole.ok) {
        return QStringLiteral("full sample does not read: ") +
               (whole.error ? whole.error->message() : QString());
    }
    if (whole.bytes != expectedWhole) {
        return QStringLiteral("full sample changed: ") + QString::fromUtf8(whole.bytes);
    }

    const std::vector<MemberInfo> members = membersOf(table);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const MemberInfo& m = members[i];
        const QString key = QString::fromUtf8(m.key.data(), qsizetype(m.key.size()));
        // Expected output for both changes of an optional member. An omitted key and a null must
        // both read as absent, so the null may not reappear when the record is written.
        const QByteArray without = tableSample<T>(i, Change::Omit, false);
        for (const Change change : {Change::Omit, Change::Null}) {
            const Outcome o = decodeAndEncode<T>(tableSample<T>(i, change, false));
            const QString what = key + (change == Change::Omit ? QStringLiteral(" missing")
                                                               : QStringLiteral(" null"));
            if (m.optional) {
                if (!o.ok || o.bytes != without) {
                    return what + QStringLiteral(": not read as absent");
                }
            } else if (o.ok) {
                // The error for a required member carries its key twice, as path and as detail.
                // The path is the bare key because the record is read at the root, with nothing
                // pushed on the context. Testing detailed first keeps the empty error of FolFile
                // from being dereferenced.
                return what + QStringLiteral(": read although required");
            } else if (detailed && (o.error->code != Code::KeyNotFound || o.error->path != key ||
                                    o.error->detail != key)) {
                return what + QStringLiteral(": ") + o.error->message();
            }
        }
        // Skipped for AnyCodable members, since no JSON kind is wrong for them.
        if (!m.anyKind) {
            const Outcome o = decodeAndEncode<T>(tableSample<T>(i, Change::WrongKind, false));
            if (o.ok) {
                return key + QStringLiteral(" of the wrong kind: read");
            }
            if (detailed && (o.error->code != Code::TypeMismatch || o.error->path != key)) {
                return key + QStringLiteral(" of the wrong kind: ") + o.error->message();
            }
        }
    }
    return {};
}

// Pairs a row name with an instantiation of checkRecord, so records of different types fit in one
// array.
struct RecordRow {
    const char* name;
    QString (*check)();
};

// Nested records have rows of their own, because checkRecord changes only the top-level members of
// the type it is given. A new record with a table needs a row here to be checked.
const RecordRow kRecords[] = {
    {"VoiceAssignment", checkRecord<VoiceAssignment>},
    {"VoiceSettings", checkRecord<VoiceSettings>},
    {"RevisionSet", checkRecord<ProductionSettings::RevisionSet>},
    {"DialogueBreaks", checkRecord<ProductionSettings::DialogueBreaks>},
    {"SceneBreaks", checkRecord<ProductionSettings::SceneBreaks>},
    {"ProductionSettings", checkRecord<ProductionSettings>},
    {"ScriptMetadata", checkRecord<ScriptMetadata>},
    {"CharacterInfo", checkRecord<CharacterInfo>},
    {"ScriptElement", checkRecord<ScriptElement>},
    {"Script", checkRecord<Script>},
    {"CompleteScriptData", checkRecord<CompleteScriptData>},
    {"JSONPatchOperation", checkRecord<JSONPatchOperation>},
    {"SnapshotEntry", checkRecord<SnapshotEntry>},
    {"PatchEntry", checkRecord<PatchEntry>},
    {"SyncBinding", checkRecord<SyncBinding>},
    {"FileMetadata", checkRecord<FileMetadata>},
    {"FolFile", checkRecord<FolFile>},
};

}  // namespace

class RecordJsonTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before the test of the same name without _data. It passes the index into
    // kRecords, since a plain int needs no metatype declaration.
    void everyRecordFollowsItsTable_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kRecords)); ++i) {
            QTest::newRow(kRecords[i].name) << i;
        }
    }
    void everyRecordFollowsItsTable() {
        QFETCH(int, row);
        const QString failure = kRecords[row].check();
        // The text from checkRecord becomes the failure message, next to the row name.
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The one record fault that belongs to the record rather than to its member.
    void unknownSyncEnvironmentFailsAtTheBinding() {
        const QByteArray bytes =
            "{\"docId\":\"d\",\"lastSyncedSeq\":1,\"environment\":\"staging\"}";
        auto doc = json::Document::parse(bytes);
        json::DecodeContext ctx;
        // Acts as the parent member would when it reads a binding. The error must end in "at sync"
        // and not "at sync.environment", because the record itself raises it.
        ctx.push("sync");
        SyncBinding::fromJson(doc->root(), ctx);
        QVERIFY(ctx.failed());
        QCOMPARE(ctx.error()->message(),
                 QStringLiteral("corrupted data: unknown sync environment at sync"));
    }
};

VIVEVOD_REGISTER_TEST(RecordJsonTest);
#include "RecordJsonTest.moc"
