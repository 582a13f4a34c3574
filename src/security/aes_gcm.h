#pragma once

// AES-256-GCM in the layout of the encrypted files: nonce (12) ‖ ciphertext (as long as the plaintext) ‖
// tag (16), with no header and no additional authenticated data. Internal to the security services;
// the tests and benchmarks call it to check the format from outside the store.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace quenvarel::aes_gcm {

inline constexpr qsizetype kKeySize = 32;
inline constexpr qsizetype kNonceSize = 12;
inline constexpr qsizetype kTagSize = 16;
// Nonce and tag: the size of a sealed empty plaintext, the shortest valid file.
inline constexpr qsizetype kOverhead = kNonceSize + kTagSize;

// `count` bytes from OpenSSL's generator; absent if it fails.
std::optional<QByteArray> randomBytes(qsizetype count);

// Seals under a fresh random nonce. Absent when the key is not 32 bytes or the cipher fails.
std::optional<QByteArray> seal(QByteArrayView plaintext, QByteArrayView key);

// Authenticates and decrypts. Absent when the input is shorter than kOverhead, the key is not 32 bytes
// or the tag does not match.
std::optional<QByteArray> open(QByteArrayView sealed, QByteArrayView key);

} // namespace quenvarel::aes_gcm
