/*
 * Keeps the one set of registrations, empty until something assigns its functions.
 */
#include "onboarding/OnboardingServices.h"

namespace vivevod {

OnboardingServices& OnboardingServices::shared() {
    static OnboardingServices services;
    return services;
}

}  // namespace vivevod
