#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenvarel::demo {

// byteCount random bytes from OpenSSL's generator, as unpadded base64url.
std::string randomUrlSafeToken(std::size_t byteCount);

// The PKCE S256 challenge of a verifier: unpadded base64url of SHA-256 over its bytes.
std::string s256Challenge(std::string_view verifier);

} // namespace quenvarel::demo
