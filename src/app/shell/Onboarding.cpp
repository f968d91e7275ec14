/*
 * Creates the one onboarding flag on first use and shares it afterwards.
 */
#include "shell/Onboarding.h"

namespace vivevod {

OOBSessionFlag& OOBSessionFlag::shared() {
    static OOBSessionFlag flag;
    return flag;
}

}  // namespace vivevod
