/*
 * Encrypts and authenticates byte strings with AES-256-GCM through OpenSSL's EVP calls. Sealing
 * writes nonce, ciphertext and tag into one buffer, and opening cuts it at the same offsets, so
 * both rest on the same size constants. They share one cipher pass, whose direction comes from the
 * init call made on the context beforehand. A failure is an absent value that gives no reason.
 */
#include "security/aes_gcm.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace quenvarel::aes_gcm {

namespace {

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

const unsigned char* bytes(QByteArrayView view) {
    return reinterpret_cast<const unsigned char*>(view.data());
}

// One cipher pass over `input` into `output` (the same length: GCM is a stream mode), in pieces that
// fit OpenSSL's int lengths.
bool cipherPass(EVP_CIPHER_CTX* context, QByteArrayView input, unsigned char* output) {
    // 2^30 stays below INT_MAX, so the cast to int cannot overflow: 2.5 GiB goes through as 1, 1
    // and 0.5 GiB. Empty input skips the loop and succeeds.
    constexpr qsizetype kPiece = qsizetype(1) << 30;
    for (qsizetype offset = 0; offset < input.size(); offset += kPiece) {
        const int length = int(std::min(kPiece, input.size() - offset));
        int written = 0;
        if (EVP_CipherUpdate(context, output + offset, &written, bytes(input) + offset, length) != 1 ||
            written != length) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<QByteArray> randomBytes(qsizetype count) {
    QByteArray result(count, Qt::Uninitialized);
    if (count > INT_MAX || RAND_bytes(reinterpret_cast<unsigned char*>(result.data()), int(count)) != 1) {
        return std::nullopt;
    }
    return result;
}

std::optional<QByteArray> seal(QByteArrayView plaintext, QByteArrayView key) {
    if (key.size() != kKeySize) {
        return std::nullopt;
    }
    // A 100-byte plaintext makes 128 bytes: nonce at 0, ciphertext at 12, tag at 112.
    QByteArray sealed(kNonceSize + plaintext.size() + kTagSize, Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    unsigned char* ciphertext = nonce + kNonceSize;
    unsigned char* tag = ciphertext + plaintext.size();

    const Context context(EVP_CIPHER_CTX_new());
    int finalLength = 0;
    // The order matters: the nonce is drawn before init reads it, and the tag exists only after
    // the final call. GCM must not repeat a nonce under one key, hence a new one per call.
    if (!context || RAND_bytes(nonce, int(kNonceSize)) != 1 ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), nonce) != 1 ||
        !cipherPass(context.get(), plaintext, ciphertext) ||
        EVP_EncryptFinal_ex(context.get(), tag, &finalLength) != 1 || finalLength != 0 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag) != 1) {
        return std::nullopt;
    }
    return sealed;
}

std::optional<QByteArray> open(QByteArrayView sealed, QByteArrayView key) {
    if (key.size() != kKeySize || sealed.size() < kOverhead) {
        return std::nullopt;
    }
    const QByteArrayView nonce = sealed.first(kNonceSize);
    // The size check above keeps this length from going negative: 128 sealed bytes leave 100, and
    // 28 leave none.
    const QByteArrayView ciphertext = sealed.sliced(kNonceSize, sealed.size() - kOverhead);
    unsigned char tag[kTagSize];
    std::copy_n(bytes(sealed.last(kTagSize)), kTagSize, tag);

    QByteArray plaintext(ciphertext.size(), Qt::Uninitialized);
    auto* output = reinterpret_cast<unsigned char*>(plaintext.data());
    const Context context(EVP_CIPHER_CTX_new());
    int finalLength = 0;
    // The final call is what compares the tag, so the tag is set before it, and the output stays
    // unverified until it returns 1.
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
        !cipherPass(context.get(), ciphertext, output) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) != 1 ||
        EVP_DecryptFinal_ex(context.get(), output + plaintext.size(), &finalLength) != 1) {
        // Never hand out, or leave behind, bytes that failed authentication.
        OPENSSL_cleanse(plaintext.data(), size_t(plaintext.size()));
        return std::nullopt;
    }
    return plaintext;
}

} // namespace quenvarel::aes_gcm
