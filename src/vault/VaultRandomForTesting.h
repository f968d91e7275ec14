#pragma once

#include <cstddef>
#include <functional>

namespace vivevod::vaultcrypto {

// Tests only: replaces the vault's random source in this process (an empty function restores the
// system's), so that tests can reproduce envelopes byte for byte. Nothing in the application
// includes this header.
void setRandomSourceForTesting(std::function<void(unsigned char*, std::size_t)> source);

}  // namespace vivevod::vaultcrypto
