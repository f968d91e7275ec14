#include "prompter/PrompterFloatingWindow.h"

namespace vivevod {

void PrompterFloatingWindow::present(PrompterController&, std::optional<int>) {}
void PrompterFloatingWindow::dismiss(PrompterController&) {}

}  // namespace vivevod
