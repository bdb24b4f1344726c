// Detached Ed25519 signatures of downloaded installers, checked against a pinned public key.
#pragma once

#include <string>

namespace orv::installer_signature {

// The public key pinned in this build (PEM), or empty when the build pins none.
const std::string& pinned_public_key();

// Checks `signature` (64 raw bytes) over the whole file at `path` with `public_key_pem`.
// Empty when it verifies; otherwise why it was refused.
std::string refusal(const std::string& path, const std::string& signature,
                    const std::string& public_key_pem);

}  // namespace orv::installer_signature
