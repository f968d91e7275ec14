#pragma once

#include "prompter/PrompterController.h"

#include <optional>

namespace vivevod {

struct PrompterFloatingWindow {
    PrompterFloatingWindow() = delete;
    static void present(PrompterController& controller, std::optional<int> displayId);
    static void dismiss(PrompterController& controller);
};

}  // namespace vivevod
