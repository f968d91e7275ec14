/*
 * Turns per-category term lists into two lookup structures: a set of one-word terms for each
 * category, and one phrase list shared by the categories, longest first. The built-in lists are
 * string constants split at ", " and passed through the same constructor as a caller's terms, so
 * both get the same lower-casing, trimming and word splitting. Word lookups read the sets alone,
 * while terms() goes the other way and rebuilds a sorted list from both structures. The built-in
 * tables are function-local statics, so each is initialised once, on first use, even when several
 * threads get there together.
 */
#include "analysis/ProductionLexicon.h"

#include "text/ScreenplayText.h"

#include <QStringList>

#include <algorithm>

namespace vivevod {

namespace {

// Gives terms() a sort key that compares by code point. Plain UTF-16 comparison would differ above
// U+FFFF: U+1F600 starts with the surrogate 0xD83D and so would sort before U+FF21, although its
// code point is larger.
std::u32string codePoints(const QString& text) {
    std::u32string points;
    points.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = text::codePointAt(text, i);
        points.push_back(c);
        // A code point above U+FFFF takes two UTF-16 units. Stepping by one would land on the
        // second half of the pair and add it as an extra point.
        i += c > 0xFFFF ? 2 : 1;
    }
    return points;
}

// The space goes in front of a word once there is text, so neither end gets one. Hyphens were lost
// when the phrase was split: "walkie-talkie" comes back as "walkie talkie".
QString joined(const std::vector<QString>& words) {
    QString text;
    for (const QString& word : words) {
        if (!text.isEmpty()) {
            text.append(u' ');
        }
        text.append(word);
    }
    return text;
}

// The built-in lists, terms separated by ", ".
const std::map<ProductionCategory, const char16_t*>& standardLists() {
    // standardTerms() splits at exactly one comma and one space, and adjacent literals are glued
    // together without a separator. Each source line but the last of a list must therefore end in
    // a space, or two terms merge. A term may run over a line end, as "beer bottle" does.
    static const std::map<ProductionCategory, const char16_t*> lists = {
        // prop
        {ProductionCategory::prop,
         u"gun, pistol, revolver, rifle, shotgun, handgun, weapon, knife, blade, dagger, sword, "
         u"machete, axe, hatchet, baseball bat, crowbar, hammer, wrench, screwdriver, chainsaw, "
         u"flashlight, lantern, candle, torch, lighter, match, matchbox, phone, cellphone, "
         u"smartphone, telephone, walkie-talkie, radio, pager, laptop, computer, tablet, "
         u"keyboard, monitor, camera, camcorder, television, tv, remote, headphones, "
         u"microphone, speaker, letter, envelope, note, notebook, journal, diary, book, map, "
         u"newspaper, magazine, photograph, photo, polaroid, folder, file, document, contract, "
         u"passport, ticket, badge, wallet, purse, briefcase, suitcase, backpack, duffel, bag, "
         u"box, crate, chest, key, keys, keychain, lock, padlock, handcuffs, rope, chain, tape, "
         u"bottle, glass, mug, cup, flask, thermos, jar, plate, bowl, tray, fork, spoon, "
         u"cigarette, cigar, pipe, ashtray, syringe, needle, pill, pills, vial, bandage, "
         u"stretcher, ring, necklace, bracelet, watch, locket, medal, crown, umbrella, cane, "
         u"walker, wheelchair, crutch, crutches, guitar, piano, violin, drum, trumpet, "
         u"saxophone, ball, football, basketball, baseball, frisbee, bicycle, skateboard, "
         u"grenade, bomb, detonator, explosive, dynamite, shovel, pickaxe, bucket, ladder, "
         u"hose, broom, mop, mirror, clock, hourglass, compass, binoculars, telescope, trunk, "
         u"coffin, urn, casket, money, cash, coin, coins, credit card, cell phone, car keys, "
         u"duffel bag, paper bag, plastic bag, coffee cup, wine glass, whiskey bottle, beer "
         u"bottle, playing cards, deck of cards, chess board, poker chips, pen, pencil, marker, "
         u"chalk, paintbrush, canvas, easel, scissors, razor, scalpel, tweezers, toolbox, first "
         u"aid kit"},
        // animal
        {ProductionCategory::animal,
         u"dog, puppy, hound, mutt, cat, kitten, horse, pony, stallion, mare, foal, cow, bull, "
         u"calf, pig, hog, goat, sheep, lamb, chicken, rooster, hen, duck, goose, turkey, bird, "
         u"crow, raven, hawk, eagle, owl, pigeon, dove, sparrow, parrot, seagull, gull, "
         u"pelican, swan, flamingo, vulture, fish, shark, whale, dolphin, octopus, squid, crab, "
         u"lobster, snake, cobra, python, rattlesnake, lizard, gecko, iguana, alligator, "
         u"crocodile, turtle, tortoise, frog, toad, rat, mouse, mice, hamster, rabbit, bunny, "
         u"squirrel, raccoon, possum, opossum, skunk, fox, wolf, coyote, deer, elk, moose, "
         u"bear, lion, tiger, leopard, cheetah, jaguar, panther, elephant, rhino, hippo, "
         u"giraffe, zebra, camel, monkey, ape, gorilla, chimp, chimpanzee, baboon, spider, "
         u"tarantula, scorpion, bee, wasp, hornet, ant, cockroach, beetle, butterfly, moth, "
         u"mosquito, bat, bats, donkey, mule, ox, buffalo, bison, llama, alpaca, cattle, "
         u"livestock, herd, flock"},
        // vehicle
        {ProductionCategory::vehicle,
         u"car, sedan, coupe, convertible, hatchback, wagon, limo, limousine, taxi, cab, truck, "
         u"pickup, van, minivan, suv, jeep, bus, schoolbus, trolley, tram, streetcar, "
         u"motorcycle, motorbike, moped, scooter, dirtbike, ambulance, firetruck, hearse, "
         u"cruiser, squad car, police car, cop car, patrol car, fire truck, tow truck, garbage "
         u"truck, dump truck, semi, semi-truck, eighteen-wheeler, tractor, combine, bulldozer, "
         u"excavator, forklift, tank, humvee, train, locomotive, subway, boxcar, caboose, "
         u"railcar, monorail, plane, airplane, jet, airliner, helicopter, chopper, glider, "
         u"biplane, seaplane, drone, blimp, zeppelin, balloon, rocket, spaceship, spacecraft, "
         u"shuttle, boat, ship, yacht, sailboat, speedboat, rowboat, canoe, kayak, raft, "
         u"dinghy, ferry, tugboat, trawler, submarine, freighter, tanker, barge, gondola, "
         u"jetski, jet ski, snowmobile, golf cart, rickshaw, carriage, stagecoach, sled, "
         u"sleigh, hovercraft"},
        // sound
        {ProductionCategory::sound,
         u"gunshot, gunshots, gunfire, blast, explosion, bang, boom, crash, thud, thump, clang, "
         u"clank, clatter, crack, snap, pop, click, clink, rattle, rumble, roar, scream, "
         u"shriek, screech, howl, wail, whimper, whine, moan, groan, gasp, sob, laugh, "
         u"laughter, giggle, chuckle, cough, sneeze, hiccup, whistle, hum, buzz, hiss, sizzle, "
         u"crackle, creak, squeak, squeal, knock, knocking, footsteps, footstep, siren, sirens, "
         u"alarm, horn, honk, bell, bells, chime, ringtone, ringing, buzzer, beep, beeping, "
         u"ding, static, feedback, music, song, melody, tune, drumbeat, heartbeat, thunder, "
         u"thunderclap, rain, wind, gust, waves, splash, drip, gurgle, rustle, whoosh, swoosh, "
         u"whir, whirr, ignition, backfire, screeching tires, tires screech, door slam, slam, "
         u"bark, barking, growl, meow, neigh, whinny, chirp, chirping, caw, hoot, cluck, moo, "
         u"applause, cheer, cheering, chatter, murmur, whisper, shout, yell, cry, sigh, "
         u"silence, echo, voice, voices, voiceover, announcement, broadcast, radio chatter, "
         u"police radio"},
    };
    return lists;
}

}  // namespace

ProductionLexicon::ProductionLexicon(const Terms& terms) {
    for (const auto& [category, list] : terms) {
        QSet<QString> words;
        for (const QString& raw : list) {
            // The stored terms are lower case, while lookups compare exactly, so a caller must
            // pass lower-case text to find them.
            const QString term = text::trimmedWhitespaceAndNewlines(text::lowerCased(raw));
            if (term.isEmpty()) {
                continue;
            }
            std::vector<QString> pieces = text::splitAtSpacesAndHyphens(term);
            // "gun" gives one piece and goes into the set; "squad car" and "semi-truck" give two
            // and become phrases, which containsWord() and category() do not look at.
            if (pieces.size() < 2) {
                words.insert(term);
            } else {
                m_phrases.push_back(Phrase{std::move(pieces), category});
            }
        }
        // Stored even when the set is empty, so a category with nothing but phrases, or an empty
        // list, still has an entry. The defaulted equality sees the difference between an empty
        // entry and none.
        m_single[category] = std::move(words);
    }
    // The stable sort keeps category and list order among phrases of equal length. Equality
    // compares the phrase list in order, so an unstable sort could make two lexicons of the same
    // terms unequal.
    std::stable_sort(m_phrases.begin(), m_phrases.end(), [](const Phrase& a, const Phrase& b) {
        return a.words.size() > b.words.size();
    });
}

std::vector<QString> ProductionLexicon::terms(ProductionCategory category) const {
    std::vector<QString> result;
    if (const auto found = m_single.find(category); found != m_single.end()) {
        // A QSet has no fixed iteration order; the sort below is what makes the result repeatable.
        result.assign(found->second.cbegin(), found->second.cend());
    }
    for (const Phrase& phrase : m_phrases) {
        if (phrase.category == category) {
            result.push_back(joined(phrase.words));
        }
    }
    std::vector<std::pair<std::u32string, QString>> keyed;
    keyed.reserve(result.size());
    for (QString& term : result) {
        // The std::move here is only a cast. The term is moved from inside emplace_back, after the
        // key has been computed from it.
        keyed.emplace_back(codePoints(text::composed(term)), std::move(term));
    }
    // Pairs compare by key first and by the term itself on a tie, so two spellings with the same
    // composed form still get a fixed order.
    std::sort(keyed.begin(), keyed.end());
    result.clear();
    for (auto& [key, term] : keyed) {
        result.push_back(std::move(term));
    }
    return result;
}

std::optional<ProductionCategory> ProductionLexicon::category(const QString& forLemma) const {
    for (ProductionCategory category : allProductionCategories) {
        if (containsWord(category, forLemma)) {
            return category;
        }
    }
    return std::nullopt;
}

bool ProductionLexicon::containsWord(ProductionCategory category, const QString& word) const {
    // Uses find() because operator[] is not available on a const map; a category without an entry
    // simply holds no word.
    const auto found = m_single.find(category);
    return found != m_single.end() && found->second.contains(word);
}

const ProductionLexicon::Terms& ProductionLexicon::standardTerms() {
    static const Terms terms = [] {
        Terms built;
        for (const auto& [category, list] : standardLists()) {
            // The pieces are kept as they are split; lower-casing and trimming are left to the
            // constructor.
            std::vector<QString>& out = built[category];
            for (const QString& term : QString::fromUtf16(list).split(QStringLiteral(", "))) {
                out.push_back(term);
            }
        }
        return built;
    }();
    return terms;
}

const ProductionLexicon& ProductionLexicon::standard() {
    // Calling standardTerms() here makes sure the term table exists before the lexicon is built
    // from it, whichever of the two is asked for first.
    static const ProductionLexicon lexicon(standardTerms());
    return lexicon;
}

}  // namespace vivevod
