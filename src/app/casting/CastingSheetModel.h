#pragma once

#include "Casting.h"
#include "CharacterProfiler.h"
#include "TableReadSession.h"
#include "VoiceDescriptor.h"
#include "analysis/LineSegmenter.h"
#include "model/ScriptIndex.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vivevod {

// The editable state behind a window's casting sheet: who voices each character and the
// narration, which of those choices the writer made by hand (`pinned`; "#narrator" marks the
// narrator), and in rehearse mode which parts the writer reads (`me`). It turns that state into
// the sheet's rows, voice-picker sections and texts, and counts the lines of the current read
// that a changed voice would generate again. The owner fills it when the sheet opens and reads
// `casting`, `pinned`, `me` and `rehearseNarration` back when the writer finishes; the model
// never writes the document or a preference.
//
// Derived values are computed on every read. changed() follows every edit of the four
// published fields. Main thread only.
class CastingSheetModel : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* narratorPin = "#narrator";
    static constexpr qsizetype bitPartBelow = 3;
    static constexpr qsizetype sampleLineBelow = 120;

    struct Row {
        QString name;
        qsizetype lineCount = 0;
        std::optional<QString> hint;
        std::optional<VoiceAssignment> assignment;
        bool pinned = false;
        bool isBitPart = false;
        friend bool operator==(const Row&, const Row&) = default;
    };

    struct VoiceGroup {
        QString id;  // the vendor shared by the voices; empty for voices without one
        std::optional<QString> title;
        std::vector<VoiceDescriptor> voices;
        friend bool operator==(const VoiceGroup&, const VoiceGroup&) = default;
    };

    // What the owner gives a new model.
    struct Contents {
        QString title;
        std::vector<VoiceDescriptor> voices;
        QString providerId;  // "system", "elevenlabs" or "cloud"
        std::optional<QString> focusCharacter;
        std::optional<double> creditsPerLine;
        Casting casting;
        std::set<QString> pinned;
        bool showsMeColumn = false;
        std::set<QString> me;
        LineSegmenter::Narration rehearseNarration = LineSegmenter::Narration::none;
        // The script's speakers, most lines first (a ScriptIndex's characters).
        std::vector<ScriptIndex::Speaker> speakers;
        std::map<QString, CharacterProfile> profiles;
        std::vector<LineSegmenter::Segment> segments;
        std::vector<TableReadSession::Line> sessionLines;
    };

    explicit CastingSheetModel(Contents contents, QObject* parent = nullptr);

    // Set once.
    const QUuid& id() const { return m_id; }
    const QString& title() const { return m_c.title; }
    const std::vector<VoiceDescriptor>& voices() const { return m_c.voices; }
    const QString& providerId() const { return m_c.providerId; }
    const std::optional<QString>& focusCharacter() const { return m_c.focusCharacter; }
    std::optional<double> creditsPerLine() const { return m_c.creditsPerLine; }
    bool showsMeColumn() const { return m_c.showsMeColumn; }
    const Casting& original() const { return m_original; }
    const std::vector<ScriptIndex::Speaker>& speakers() const { return m_c.speakers; }
    const std::map<QString, CharacterProfile>& profiles() const { return m_c.profiles; }
    const std::vector<LineSegmenter::Segment>& segments() const { return m_c.segments; }
    const std::vector<TableReadSession::Line>& sessionLines() const { return m_c.sessionLines; }
    const std::map<QString, VoiceDescriptor>& voicesById() const { return m_voicesById; }

    // Published.
    const Casting& casting() const { return m_c.casting; }
    const std::set<QString>& pinned() const { return m_c.pinned; }
    const std::set<QString>& me() const { return m_c.me; }
    LineSegmenter::Narration rehearseNarration() const { return m_c.rehearseNarration; }

    // Plain writes the sheet makes itself.
    void setPace(double pace);
    // Writes `rehearseNarration` in rehearse mode, the casting's narration otherwise.
    void setEffectiveNarration(LineSegmenter::Narration narration);
    void unpin(const QString& name);

    // Derived.
    std::vector<Row> rows() const;
    std::vector<Row> mainRows() const;
    std::vector<Row> bitPartRows() const;
    QString bitPartsLabel() const;
    QString speakingSummary() const;
    QString partsSummary() const;
    LineSegmenter::Narration effectiveNarration() const;
    Delivery delivery(const QString& name) const;
    std::vector<VoiceGroup> voiceGroups() const;
    QString voiceName(const QString& voiceId) const;
    std::optional<QString> voiceDetail(const QString& voiceId) const;
    std::optional<QString> sampleLine(const QString& name) const;
    qsizetype regeneratingLines(const QString& name) const;
    qsizetype narrationRegeneratingLines() const;
    qsizetype totalRegeneratingLines() const;
    qsizetype sessionLineCount(const QString& name) const;

    // Edits.
    void assign(const QString& voiceId, const QString& name);
    void setNarrator(const QString& voiceId);
    void setDelivery(Delivery delivery, const QString& name);
    void toggleMe(const QString& name);
    // Runs the automatic casting again from the pinned voices (and a pinned narrator), keeping
    // the narration, pace, pronunciations and the parts the writer reads; the tier is dropped.
    void recastAutomatically();

    // Labels shared with other screens.
    static bool audioDiffers(const std::optional<VoiceAssignment>& a,
                             const std::optional<VoiceAssignment>& b);
    static std::optional<QString> profileHint(const std::optional<CharacterProfile>& profile);
    static std::optional<QString> regenerationNote(qsizetype lines,
                                                   std::optional<double> creditsPerLine);
    static QString rerollLineTitle(std::optional<double> creditsPerLine);
    static QString regenerateSceneTitle(qsizetype lines, std::optional<double> creditsPerLine);
    // The pace in the writer's locale with up to two fraction digits, then "×".
    static QString paceText(double pace);
    // Each word's first letter upper-cased, the rest lower-cased ("MARY ANN" -> "Mary Ann").
    static QString capitalized(const QString& name);
    // A price as labels print it: one fraction digit below 10, none from 10 up.
    static QString priceText(double credits);
    static std::optional<QString> pronouns(const std::optional<QString>& gender);

  signals:
    void changed();

  private:
    std::optional<VoiceAssignment> assignmentFor(
        const QString& voiceId, const std::optional<VoiceAssignment>& current) const;

    QUuid m_id;
    Contents m_c;
    Casting m_original;
    std::map<QString, VoiceDescriptor> m_voicesById;
};

}  // namespace vivevod
