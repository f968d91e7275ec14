/*
 * Infers where a script's columns stand from the left edges of its tokens and the shapes of their
 * texts. The constructor counts tokens by rounded edge, merges neighbouring edges, and then picks
 * columns in a fixed order: action first, since the others are placed relative to it, then cue,
 * dialogue and parenthetical, each bounded by those before. A column without evidence stays unset,
 * except action, which falls back to 108. The line pitch comes separately, from the vertical gaps
 * between tokens.
 */
#include "pdfimport/ColumnModel.h"

#include "pdfimport/PDFImporter.h"
#include "pdfimport/PdfImportText.h"
#include "pdfimport/Shapes.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vivevod {

namespace {

// One candidate column: the tokens whose left edge lies in it and their shapes.
struct Cluster {
    // The first token's edge, until merging turns it into a mean weighted by count.
    double x = 0;
    int count = 0;
    int cueShaped = 0;
    int parenShaped = 0;
    int proseShaped = 0;
    int headingShaped = 0;
    int numeralShaped = 0;

    // These tests need a strict majority: 2 of 4 tokens is not enough. One token may score for
    // several shapes, so more than one test can hold.
    bool isProse() const { return 2 * proseShaped > count; }
    bool isCue() const { return 2 * cueShaped > count; }
    bool isNumeral() const { return 2 * numeralShaped > count; }
    bool isParenthetical() const { return 2 * parenShaped > count; }
};

// Returns the smallest gap between lines, in half-point bins, that occurs at least three times;
// without one, the importer's own estimate. Three gaps of 12 land in bin 24 and give back 12.
double linePitchOf(const std::vector<PageTokens>& pages) {
    std::map<std::int64_t, int> bins;
    std::vector<double> ys;
    for (const PageTokens& page : pages) {
        ys.clear();
        for (const Token& token : page.tokens) {
            ys.push_back(token.y);
        }
        std::sort(ys.begin(), ys.end(), std::greater<>());
        // One value per line: a y counts only more than 3 points below the last one kept.
        std::optional<double> lastKept;
        // Compares with the last kept value, not the last seen: of 700, 698 and 696 the second is
        // dropped and the third kept.
        for (const double y : ys) {
            if (lastKept && !(y < *lastKept - 3)) {
                continue;
            }
            if (lastKept) {
                const double gap = *lastKept - y;
                if (gap > 6 && gap <= 60) {
                    ++bins[pdfimport::roundedKey(gap * 2)];
                }
            }
            // Moves on even when the gap was out of range, so the next gap is still measured from
            // the adjacent line.
            lastKept = y;
        }
    }
    // The map runs in ascending order, so a small gap seen three times wins over a larger one seen
    // more often.
    for (const auto& [key, count] : bins) {
        if (count >= 3) {
            return double(key) * 0.5;
        }
    }
    return PDFImporter::documentLinePitch(pages);
}

}  // namespace

ColumnModel::ColumnModel(const std::vector<PageTokens>& pages) {
    // Census of left edges, by rounded x.
    std::map<std::int64_t, Cluster> byKey;
    for (const PageTokens& page : pages) {
        for (const Token& token : page.tokens) {
            const QString text = pdfimport::trimmedSpacesAndTabs(token.text);
            if (text.isEmpty()) {
                continue;
            }
            auto [it, inserted] = byKey.try_emplace(pdfimport::roundedKey(token.x));
            Cluster& cluster = it->second;
            if (inserted) {
                cluster.x = token.x;
            }
            cluster.count += 1;
            cluster.headingShaped += Shapes::matches(Shapes::sceneHeadingShape(), text) ? 1 : 0;
            cluster.cueShaped += Shapes::looksLikeCue(text) ? 1 : 0;
            cluster.parenShaped += text.startsWith(u'(') ? 1 : 0;
            cluster.proseShaped += Shapes::looksLikeProse(text) ? 1 : 0;
            cluster.numeralShaped += (pdfimport::characterCount(text) <= 8 &&
                                      Shapes::matches(Shapes::sceneNumberShape(), text))
                                         ? 1
                                         : 0;
        }
    }
    // Merge clusters within 3 points of the one merged so far.
    std::vector<Cluster> clusters;
    for (const auto& [key, cluster] : byKey) {
        // The distance is taken to the running mean, so a chain can grow past 3 points: 100 (one
        // token) and 102 (three) give 101.5, which then takes in 104.
        if (!clusters.empty() && std::abs(clusters.back().x - cluster.x) <= 3) {
            Cluster& merged = clusters.back();
            const int total = merged.count + cluster.count;
            merged.x = (merged.x * merged.count + cluster.x * cluster.count) / total;
            merged.count = total;
            merged.cueShaped += cluster.cueShaped;
            merged.parenShaped += cluster.parenShaped;
            merged.proseShaped += cluster.proseShaped;
            merged.headingShaped += cluster.headingShaped;
            merged.numeralShaped += cluster.numeralShaped;
        } else {
            clusters.push_back(cluster);
        }
    }
    int largest = 0;
    for (const Cluster& cluster : clusters) {
        largest = std::max(largest, cluster.count);
    }
    // A twentieth of the busiest cluster, never below 3: 200 tokens ask for 10, 60 or fewer for 3.
    const int minimumSupport = largest >= 60 ? largest / 20 : 3;
    const auto supported = [&](const Cluster& cluster) { return cluster.count >= minimumSupport; };

    // The action column: the first rule that finds one.
    const auto firstWhere = [&](auto predicate) -> std::optional<double> {
        for (const Cluster& cluster : clusters) {
            if (predicate(cluster)) {
                return cluster.x;
            }
        }
        return std::nullopt;
    };
    // Clusters run from left to right, so this takes the leftmost prose column; dialogue, also
    // prose, is sought further right.
    actionX = firstWhere([&](const Cluster& c) { return supported(c) && c.isProse(); })
                  .or_else([&] {
                      return firstWhere(
                          [&](const Cluster& c) { return supported(c) && c.headingShaped > 0; });
                  })
                  .or_else([&] { return firstWhere(supported); })
                  .value_or(108);

    // Two tokens suffice here; minimumSupport does not apply.
    sceneNumberX = firstWhere(
        [&](const Cluster& c) { return c.x < actionX - 8 && c.count >= 2 && c.isNumeral(); });

    // The most populated cluster satisfying `predicate` (the leftmost on equal counts).
    const auto busiestWhere = [&](auto predicate) -> std::optional<double> {
        const Cluster* best = nullptr;
        for (const Cluster& cluster : clusters) {
            if (predicate(cluster) && (!best || cluster.count > best->count)) {
                best = &cluster;
            }
        }
        return best ? std::optional<double>(best->x) : std::nullopt;
    };
    cueX = busiestWhere(
        [&](const Cluster& c) { return supported(c) && c.isCue() && c.x > actionX + 8; });
    // Dialogue needs the cue as its right bound: with action at 108 and cue at 252, it must lie
    // strictly between 116 and 244.
    if (cueX) {
        dialogueX = busiestWhere([&](const Cluster& c) {
            return supported(c) && c.isProse() && actionX + 8 < c.x && c.x < *cueX - 8;
        });
    }
    // A set dialogueX implies a set cueX, so both can be dereferenced. A single token opening with
    // a bracket is support enough.
    if (dialogueX) {
        parentheticalX = firstWhere([&](const Cluster& c) {
            return c.isParenthetical() && *dialogueX + 8 < c.x && c.x < *cueX - 8;
        });
    }
    linePitch = linePitchOf(pages);
}

}  // namespace vivevod
