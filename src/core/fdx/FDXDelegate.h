#pragma once

#include "fdx/FinalDraftImporter.h"
#include "model/ProductionSettings.h"
#include "model/ScriptElement.h"

#include <QString>
#include <QStringView>
#include <QXmlStreamAttributes>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vivevod {

// The reading state of one Final Draft parse: receives the element starts, character data and
// element ends of the XML reader and turns them into paragraphs, title-page lines and production
// settings. One instance per parse, read once when the parse ends.
//
// Flags and depth counters select where text goes: the title page or the body, a body paragraph
// and a styled run inside it; scene properties, script notes, headers and footers and dual
// dialogue may nest and their counters never go below 0.
class FDXDelegate {
  public:
    struct InlineStyle {
        bool bold = false;
        bool italic = false;
        bool underline = false;

        bool isPlain() const { return !bold && !italic && !underline; }
        friend bool operator==(const InlineStyle&, const InlineStyle&) = default;
    };

    // Element names and attribute names are compared exactly as written.
    void startElement(QStringView name, const QXmlStreamAttributes& attributes);
    void characters(QStringView text);
    void endElement(QStringView name);
    // Records the first error only.
    void parseError(const QString& description);

    // "Bold+Italic" and the like; unknown pieces are ignored, missing or empty gives plain.
    static InlineStyle parseInlineStyle(QStringView style);
    // "yes", "true", "1" (any case) are true; any other value false; a missing attribute absent.
    static std::optional<bool> parseFlag(const QXmlStreamAttributes& attributes, QStringView name);

    std::vector<ScriptElement> elements;
    std::optional<FinalDraftImporter::ImportError> fatalError;
    bool sawFinalDraft = false;
    bool sawContent = false;
    std::vector<FinalDraftImporter::TitlePageLine> titlePageLines;

    bool inContent = false;
    bool inParagraph = false;
    bool inTitlePage = false;
    int inHeaderFooterDepth = 0;
    QString titlePageAlignment = QStringLiteral("Left");
    QString titlePageTextBuffer;
    std::optional<QString> paragraphType;
    bool paragraphStartsNewPage = false;
    std::optional<QString> paragraphSceneNumber;
    bool paragraphIsCentered = false;
    bool paragraphSawTextRun = false;
    QString paragraphTextBuffer;
    std::optional<QString> currentRevisionId;
    InlineStyle currentTextStyle;
    bool inTextRun = false;
    QString textRunBuffer;
    int scenePropertiesDepth = 0;
    std::optional<QString> pendingSceneTitle;
    std::vector<ProductionSettings::RevisionSet> revisionSets;
    std::optional<std::int64_t> revisionsActiveSet;
    std::optional<bool> revisionsMode;
    std::optional<QString> revisionsMarkLocation;
    bool inRevisionsSection = false;
    std::optional<ProductionSettings::DialogueBreaks> dialogueBreaks;
    std::optional<ProductionSettings::SceneBreaks> sceneBreaks;
    std::optional<std::map<QString, QString>> sceneNumberOptions;
    int scriptNoteDepth = 0;
    QString scriptNoteBuffer;
    int dualDialogueDepth = 0;
    int dualCharacterCount = 0;
    // The emphasis whose markers are open at the end of paragraphTextBuffer. Adjacent runs
    // continue it with only the markers of the styles that change, because a closing group
    // written right against an opening group ("**a**" + "**b**") reads back as other markers.
    InlineStyle openStyle;

  private:
    // Appends the markers that switch the open emphasis to `target`.
    void switchOpenStyle(const InlineStyle& target);
    void flushTextRun();
    void finishParagraph();
    void resetParagraphState();
    void closeScriptNote();
    // A section of `text` at `level`, raised to the count of its leading "#" marks, which are
    // dropped; then a blank action.
    void appendSection(const QString& text, std::int64_t level);
    void appendBlankAction();
    // A dialogue or parenthetical paragraph of `text`, centred when the paragraph is.
    ScriptElement speechLine(ElementType type, const QString& text) const;
};

}  // namespace vivevod
