/*
 * Scores dialogue lines against their speaker's habits in a fixed series of stages. compute()
 * groups the lines by speaker, drops speakers with too few, sorts what is left and makes a Working
 * record for each examined line. Later stages fill the record with contrasts and neighbour
 * distances; zScores() then brings the four measures to one scale over the records of all
 * speakers, and severity() turns the largest into a flag or nothing. Records point into the
 * speaker list, so that list must be complete and sorted before the first record is made.
 */
#include "embeddings/VoiceDriftCompute.h"

#include "assistant/EmbeddingMath.h"

#include "assistant/ToolDefinition.h"
#include "embeddings/DialogueEmbeddingsStore.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace vivevod {
namespace {

struct Speaker {
    QString name;
    std::vector<DialogueLine> lines;  // by element index
    StyleVector baseline;
};

// One examined line with its measures. The contrasts start at 0 and enter the standard scores even
// when left there, while an adjacent distance that stays unset is kept out of the mean and
// deviation.
struct Working {
    const DialogueLine* line = nullptr;
    const Speaker* speaker = nullptr;
    StyleVector style;
    // Distance to the speaker's own baseline minus distance to the nearest other one; positive
    // means the line is closer to someone else.
    double contrastStyl = 0;
    QString nearestOther;
    double contrastEmb = 0;
    std::optional<double> adjStylDist;
    std::optional<double> adjEmbDist;
};

QString joined(const std::vector<const DialogueLine*>& lines) {
    QStringList texts;
    for (const DialogueLine* line : lines) {
        texts.append(line->text);
    }
    return texts.join(QLatin1Char(' '));
}

// Standard scores of the values that are present, found again by element index; 0 elsewhere.
std::map<qsizetype, double> partialScores(const std::vector<Working>& records,
                                          std::optional<double> Working::*field) {
    std::vector<double> values;
    std::vector<qsizetype> indexes;
    for (const Working& record : records) {
        if (const std::optional<double>& value = record.*field) {
            values.push_back(*value);
            indexes.push_back(record.line->elementIndex);
        }
    }
    // zScores() keeps order and length, so position i in the scores still belongs to indexes[i].
    // Values 0.2 and 0.6 at elements 3 and 9 give -1 at 3 and 1 at 9.
    const std::vector<double> scores = VoiceDriftCompute::zScores(values);
    std::map<qsizetype, double> byIndex;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        byIndex[indexes[i]] = scores[i];
    }
    return byIndex;
}

}  // namespace

// Euclidean distance after scaling each feature, so that features of different size can be added.
// A difference of 8 in average sentence length weighs as much as 0.3 in contraction rate: each
// gives a term of 1, and both together a distance of about 1.41.
double VoiceDriftCompute::styleDistance(const StyleVector& a, const StyleVector& b) {
    const double terms[] = {
        (a.avgSentenceLength - b.avgSentenceLength) * 0.125,
        (a.avgWordLength - b.avgWordLength) / 1.5,
        (a.contractionRate - b.contractionRate) / 0.3,
        (a.questionRate - b.questionRate) / 0.4,
        (a.exclamationRate - b.exclamationRate) / 0.4,
        (a.firstPersonRate - b.firstPersonRate) / 0.15,
        (a.secondPersonRate - b.secondPersonRate) / 0.15,
    };
    double sum = 0;
    for (const double term : terms) {
        sum += term * term;
    }
    return std::sqrt(sum);
}

double VoiceDriftCompute::cosineSimilarity(const std::vector<double>& a,
                                           const std::vector<double>& b) {
    // The namespace is needed: unqualified, the name would find this member and call itself
    // without end.
    return vivevod::cosineSimilarity(a, b);
}

// For 0, 0, 0, 0, 5 the mean is 1 and the deviation 2, so the scores are -0.5 four times and then
// 2.0, which severity() rates as moderate.
std::vector<double> VoiceDriftCompute::zScores(const std::vector<double>& values) {
    if (values.empty()) {
        return {};
    }
    const double n = double(values.size());
    double mean = 0;
    for (const double v : values) {
        mean += v;
    }
    mean /= n;
    double variance = 0;
    for (const double v : values) {
        variance += (v - mean) * (v - mean);
    }
    const double deviation = std::sqrt(variance / n);
    // Nearly equal values would otherwise be divided by almost zero, turning tiny differences into
    // large scores. With equal values each score becomes 0.
    const double divisor = deviation > 0.0001 ? deviation : 1;
    std::vector<double> scores;
    scores.reserve(values.size());
    for (const double v : values) {
        scores.push_back((v - mean) / divisor);
    }
    return scores;
}

// The limits are inclusive and tested from the highest down, so 2.5 is strong, 2.2 moderate and
// 1.4 gives no flag.
std::optional<VoiceDriftSeverity> VoiceDriftCompute::severity(double maxScore) {
    if (maxScore >= 2.5) {
        return VoiceDriftSeverity::strong;
    }
    if (maxScore >= 2.0) {
        return VoiceDriftSeverity::moderate;
    }
    if (maxScore >= 1.5) {
        return VoiceDriftSeverity::subtle;
    }
    return std::nullopt;
}

// A text of exactly 140 characters is returned whole; a longer one is cut to 140 and gains an
// ellipsis.
QString VoiceDriftCompute::preview(const QString& text) {
    if (tool_support::characterCount(text) <= previewCharacters) {
        return text;
    }
    return tool_support::leadingCharacters(text, previewCharacters) + QChar(0x2026);
}

// Element indexes are expected to be unique across the lines, because the neighbour search and the
// adjacent scores find lines by them.
std::vector<VoiceDriftFlag> VoiceDriftCompute::compute(const std::vector<DialogueLine>& lines,
                                                       const EmbeddingLookup& embedding,
                                                       const CentroidLookup& centroid) {
    // 1-3. Speakers in order of first appearance, their lines, the eligible ones' baselines.
    std::vector<Speaker> all;
    std::map<QString, std::size_t> position;
    for (const DialogueLine& line : lines) {
        // emplace leaves a known name alone and returns its entry. For speakers A, B, A the
        // positions are 0 and 1, and the third line joins A at 0.
        const auto [it, added] = position.emplace(line.character, all.size());
        if (added) {
            all.push_back(Speaker{line.character, {}, {}});
        }
        all[it->second].lines.push_back(line);
    }
    std::vector<Speaker> speakers;
    for (Speaker& speaker : all) {
        if (int(speaker.lines.size()) >= minimumLines) {
            speakers.push_back(std::move(speaker));
        }
    }
    // A contrast needs another speaker to compare with, so one eligible speaker alone gives no
    // flags.
    if (speakers.size() < 2) {
        return {};
    }
    for (Speaker& speaker : speakers) {
        QStringList texts;
        for (const DialogueLine& line : speaker.lines) {
            texts.append(line.text);
        }
        // All lines are joined into one text, so the baseline is measured in the same form as the
        // single lines compared with it.
        speaker.baseline = StyleVector(QStringList{texts.join(QLatin1Char(' '))});
        // The neighbour search takes adjacent positions as adjacent lines in the script, and the
        // flags inherit this order.
        std::stable_sort(speaker.lines.begin(), speaker.lines.end(),
                         [](const DialogueLine& a, const DialogueLine& b) {
                             return a.elementIndex < b.elementIndex;
                         });
    }

    // 4-5. Candidates and their style contrast.
    std::vector<Working> records;
    for (const Speaker& speaker : speakers) {
        for (const DialogueLine& line : speaker.lines) {
            // Short lines are not judged themselves, but they still count towards the baseline and
            // serve as neighbours.
            if (StyleVector::tokenize(line.text).size() < minimumWords) {
                continue;
            }
            Working record;
            record.line = &line;
            record.speaker = &speaker;
            record.style = StyleVector(QStringList{line.text});
            const double own = styleDistance(record.style, speaker.baseline);
            double nearest = std::numeric_limits<double>::infinity();
            QString nearestName;
            for (const Speaker& other : speakers) {
                if (&other == &speaker) {
                    continue;
                }
                const double distance = styleDistance(record.style, other.baseline);
                // The strict comparison lets the speaker who appears first win a tie.
                if (distance < nearest) {
                    nearest = distance;
                    nearestName = other.name;
                }
            }
            // With an own distance of 2.0 and a nearest other of 1.2 the contrast is 0.8, a sign
            // of drift; a line that fits its speaker comes out negative.
            record.contrastStyl = own - nearest;
            record.nearestOther = nearestName;
            records.push_back(std::move(record));
        }
    }
    if (records.empty()) {
        return {};
    }

    // 6. Embedding contrast against the centroids.
    std::map<QString, std::optional<std::vector<double>>> centroids;
    // Centroids are fetched once per speaker here rather than once for each record below.
    for (const Speaker& speaker : speakers) {
        centroids[speaker.name] = centroid(speaker.name);
    }
    for (Working& record : records) {
        const std::optional<std::vector<double>> e = embedding(*record.line);
        // A line without an embedding keeps a contrast of 0. If no line has one, the contrasts are
        // equal and their standard scores are all 0, which leaves the style measures to decide.
        if (!e) {
            continue;
        }
        const std::optional<std::vector<double>>& own = centroids[record.speaker->name];
        if (!own) {
            continue;
        }
        const double ownDistance = 1 - cosineSimilarity(*e, *own);
        double nearest = std::numeric_limits<double>::infinity();
        for (const Speaker& other : speakers) {
            if (&other == record.speaker) {
                continue;
            }
            const std::optional<std::vector<double>>& c = centroids[other.name];
            if (!c) {
                continue;
            }
            nearest = std::min(nearest, 1 - cosineSimilarity(*e, *c));
        }
        // The distance is still infinite when no other speaker has a centroid, and an infinite
        // contrast would spoil the mean for every record.
        if (std::isfinite(nearest)) {
            record.contrastEmb = ownDistance - nearest;
        }
    }

    // 7. Surroundings: up to three of the speaker's own lines before and after.
    for (Working& record : records) {
        const std::vector<DialogueLine>& own = record.speaker->lines;
        const auto found = std::find_if(own.begin(), own.end(), [&](const DialogueLine& line) {
            return line.elementIndex == record.line->elementIndex;
        });
        if (found == own.end()) {
            continue;
        }
        const std::ptrdiff_t p = found - own.begin();
        const std::ptrdiff_t count = std::ptrdiff_t(own.size());
        std::vector<const DialogueLine*> neighbours;
        // The bounds shorten the window at either end: the first line of a speaker gets only the
        // three after it, the second gets one before and three after.
        for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, p - 3); i < p; ++i) {
            neighbours.push_back(&own[std::size_t(i)]);
        }
        for (std::ptrdiff_t i = p + 1; i < std::min(count, p + 4); ++i) {
            neighbours.push_back(&own[std::size_t(i)]);
        }
        if (neighbours.size() < 2) {
            continue;
        }
        // A plain distance, not a contrast: it grows as the line departs from its surroundings,
        // whoever else it may resemble.
        record.adjStylDist =
            styleDistance(record.style, StyleVector(QStringList{joined(neighbours)}));
        const std::optional<std::vector<double>> e = embedding(*record.line);
        if (!e) {
            continue;
        }
        std::vector<std::vector<double>> around;
        for (const DialogueLine* neighbour : neighbours) {
            if (std::optional<std::vector<double>> v = embedding(*neighbour)) {
                around.push_back(std::move(*v));
            }
        }
        // Neighbours without an embedding were skipped, so the count is checked again. The first
        // vector must have entries because its length sets the size of the mean.
        if (around.size() < 2 || around.front().empty()) {
            continue;
        }
        const std::size_t d = around.front().size();
        std::vector<double> mean(d, 0.0);
        for (const std::vector<double>& v : around) {
            // The smaller length keeps both reads and writes within bounds if the vectors differ
            // in size.
            for (std::size_t i = 0; i < std::min(d, v.size()); ++i) {
                mean[i] += v[i];
            }
        }
        for (double& value : mean) {
            value /= double(around.size());
        }
        record.adjEmbDist = 1 - cosineSimilarity(*e, mean);
    }

    // 8-9. Standard scores.
    std::vector<double> styl;
    std::vector<double> emb;
    for (const Working& record : records) {
        styl.push_back(record.contrastStyl);
        emb.push_back(record.contrastEmb);
    }
    // These two lists hold one entry per record in the same order, so they can be read by record
    // position; the adjacent scores cover only some records and are looked up by element index.
    const std::vector<double> zStyl = zScores(styl);
    const std::vector<double> zEmb = zScores(emb);
    const std::map<qsizetype, double> zAdjStyl = partialScores(records, &Working::adjStylDist);
    const std::map<qsizetype, double> zAdjEmb = partialScores(records, &Working::adjEmbDist);
    const auto scoreAt = [](const std::map<qsizetype, double>& scores, qsizetype index) {
        const auto found = scores.find(index);
        return found == scores.end() ? 0.0 : found->second;
    };

    // 10-12. Flags.
    std::vector<VoiceDriftFlag> flags;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Working& record = records[i];
        const qsizetype index = record.line->elementIndex;
        // A missing adjacent measure counts as 0, the average, and so speaks neither for nor
        // against the line.
        const double scores[] = {zStyl[i], zEmb[i],
                                 record.adjStylDist ? scoreAt(zAdjStyl, index) : 0,
                                 record.adjEmbDist ? scoreAt(zAdjEmb, index) : 0};
        double maxScore = scores[0];
        for (const double score : scores) {
            if (score >= maxScore) {
                maxScore = score;
            }
        }
        // One high score is enough, even if the others are low: 1.6, 0, -3, 0 is flagged as subtle
        // although its sumScore is -1.4.
        const std::optional<VoiceDriftSeverity> level = severity(maxScore);
        if (!level) {
            continue;
        }
        VoiceDriftFlag flag;
        flag.elementIndex = index;
        flag.character = record.line->character;
        flag.sceneNumber = record.line->sceneNumber;
        flag.contentHash = DialogueEmbeddingsStore::contentHash(record.line->text);
        flag.text = record.line->text;
        flag.textPreview = preview(record.line->text);
        flag.severity = *level;
        flag.zStyl = scores[0];
        flag.zEmb = scores[1];
        flag.zAdjStyl = scores[2];
        flag.zAdjEmb = scores[3];
        flag.sumScore = scores[0] + scores[1] + scores[2] + scores[3];
        flag.maxScore = maxScore;
        // An empty name is stored as no value, so the optional is set only when there is a name to
        // show.
        if (!record.nearestOther.isEmpty()) {
            flag.nearestOtherCharacter = record.nearestOther;
        }
        flags.push_back(std::move(flag));
    }
    return flags;
}

}  // namespace vivevod
