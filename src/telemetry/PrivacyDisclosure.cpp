/*
 * Builds the privacy texts shown to the writer from two host names. Whether an analytics host is
 * present picks between two wordings in all but the writing-session text, so one value describes a
 * build consistently in the pane and the onboarding. A change in what is sent needs a matching
 * change in these sentences.
 */
#include "PrivacyDisclosure.h"

#include <QCoreApplication>

namespace vivevod {
namespace {

// The English text is itself the lookup key and is returned when no translation is found, so
// rewording a sentence detaches its existing translations.
QString tr(const char* text) {
    return QCoreApplication::translate("PrivacyDisclosure", text);
}

}  // namespace

QString PrivacyDisclosure::analyticsCaption() const {
    if (!analyticsHost) {
        return tr(
            "This build of Vivevod has no analytics service, so it sends no usage data, "
            "whether this is on or off.");
    }
    // The host is put in after translation, so the key is the same for each host and a translation
    // must keep %1.
    return tr("When this is on, Vivevod sends usage data to %1 to improve the app — counts of "
              "features used, latency of operations like opening and saving documents — under "
              "an anonymous install id, or your account's id while you're signed in; never your "
              "script content. Turn this off and only the required telemetry below is sent.")
        .arg(*analyticsHost);
}

QString PrivacyDisclosure::requiredTelemetryText() const {
    if (!analyticsHost) {
        return tr("None: without an analytics service nothing is sent, not even app launches.");
    }
    return tr("Even with analytics off, Vivevod sends %1 a small, fixed set of events: app "
              "launches and quits (with the app's version and build, the platform, the system's "
              "version, the computer's model, the language setting and an anonymous install "
              "id), the first launch of a new version, exits that were not clean, the length "
              "of each writing session, and changes to this very setting. These never include "
              "your script content.")
        .arg(*analyticsHost);
}

// Does not look at analyticsHost: sessions are kept by the account service, so the wording is the
// same with or without analytics.
QString PrivacyDisclosure::writingSessionsText() const {
    return tr("While you're signed in, each writing session is kept with your account at %1 for "
              "your streaks and statistics: when it started and ended, its active and idle "
              "time, the words written, and the script's id and title (the file's name). Never "
              "the script's text.")
        .arg(accountHost);
}

QString PrivacyDisclosure::onboardingText() const {
    if (!analyticsHost) {
        return tr(
            "This build of Vivevod has no analytics service, so it sends no usage data, "
            "whichever you choose. Your choice is kept for a build that has one.");
    }
    return tr("Sharing usage data with %1 helps us see which features matter and where Vivevod "
              "gets in your way, so we can make it better for writers like you. It never "
              "includes your script content, it carries your account's id only while you're "
              "signed in, and you can turn it off anytime.")
        .arg(*analyticsHost);
}

QString PrivacyDisclosure::notNowSubtitle() const {
    if (!analyticsHost) {
        return tr("Nothing is sent either way");
    }
    return tr("Only the required events in Settings → Privacy are sent");
}

// Follows the same condition as notNowSubtitle(), so the choice and its later summary agree.
QString PrivacyDisclosure::notSharedSummary() const {
    return analyticsHost ? tr("Required events only") : tr("Not in this build");
}

}  // namespace vivevod
