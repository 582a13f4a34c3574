/*
 * Produces unpadded base64url text from fresh random bytes or from a SHA-256 digest, with one
 * shared encoder behind both public functions.
 */
#include "crypto.h"

#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stdexcept>
#include <vector>

namespace quenvarel::demo {

namespace {

std::string base64UrlUnpadded(const unsigned char* bytes, std::size_t length) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Rounded up to the exact length without padding: a 32-byte digest gives (128 + 2) / 3 = 43
    // characters.
    out.reserve((length * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += alphabet[(value >> 6) & 63];
        out += alphabet[value & 63];
    }
    // One left-over byte carries 8 bits and needs two characters, two bytes carry 16 and need
    // three; the unused low bits are zero and no = follows.
    if (length - i == 1) {
        const unsigned value = bytes[i] << 16;
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
    } else if (length - i == 2) {
        const unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += alphabet[(value >> 6) & 63];
    }
    return out;
}

} // namespace

std::string randomUrlSafeToken(std::size_t byteCount) {
    std::vector<unsigned char> bytes(byteCount);
    // Any result but 1 means the buffer must not be used, so no token is made.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the random generator failed");
    return base64UrlUnpadded(bytes.data(), bytes.size());
}

std::string s256Challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64UrlUnpadded(digest, sizeof digest);
}

} // namespace quenvarel::demo
