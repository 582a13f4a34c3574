// Sealing and opening a 10 MB plaintext with the encrypted file store's cipher functions, beside
// OpenSSL's EVP AES-256-GCM on the same bytes (the floor: one pass into a buffer allocated once).
//
//   file_store_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "security/aes_gcm.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

using namespace quenvarel;

namespace {

// Ten million stays well inside the range of int, which the EVP calls below take as their length.
constexpr qsizetype kPlaintextSize = 10 * 1000 * 1000;

const QByteArray& plaintext() {
    // Drawn on the first call and kept for the process, so the benchmarks here all work on the
    // same bytes.
    static const QByteArray bytes = *aes_gcm::randomBytes(kPlaintextSize);
    return bytes;
}

const QByteArray& key() {
    static const QByteArray bytes = *aes_gcm::randomBytes(aes_gcm::kKeySize);
    return bytes;
}

const unsigned char* bytes(const QByteArray& array) {
    return reinterpret_cast<const unsigned char*>(array.constData());
}

void StoreSeal(benchmark::State& state) {
    for (auto _ : state) {
        auto sealed = aes_gcm::seal(plaintext(), key());
        benchmark::DoNotOptimize(sealed);
    }
    state.SetBytesProcessed(state.iterations() * kPlaintextSize);
}
BENCHMARK(StoreSeal)->Unit(benchmark::kMillisecond);

void StoreOpen(benchmark::State& state) {
    // Sealed once before the loop, so the timing covers opening alone.
    const QByteArray sealed = *aes_gcm::seal(plaintext(), key());
    for (auto _ : state) {
        auto opened = aes_gcm::open(sealed, key());
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(state.iterations() * kPlaintextSize);
}
BENCHMARK(StoreOpen)->Unit(benchmark::kMillisecond);

void RawEvpSeal(benchmark::State& state) {
    const QByteArray nonce = *aes_gcm::randomBytes(aes_gcm::kNonceSize);
    // GCM ciphertext is as long as its plaintext, so the tag starts right at kPlaintextSize.
    QByteArray out(kPlaintextSize + aes_gcm::kTagSize, '\0');
    auto* ciphertext = reinterpret_cast<unsigned char*>(out.data());
    for (auto _ : state) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int length = 0;
        EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, bytes(key()), bytes(nonce));
        EVP_EncryptUpdate(context, ciphertext, &length, bytes(plaintext()), int(kPlaintextSize));
        // Final writes no more bytes in GCM mode, but it completes the tag, so it has to run
        // before the tag is fetched.
        EVP_EncryptFinal_ex(context, ciphertext + length, &length);
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, int(aes_gcm::kTagSize),
                            ciphertext + kPlaintextSize);
        EVP_CIPHER_CTX_free(context);
        benchmark::DoNotOptimize(ciphertext);
        // Makes the compiler assume that the buffer is read, so the writes into it cannot be
        // dropped as dead.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPlaintextSize);
}
BENCHMARK(RawEvpSeal)->Unit(benchmark::kMillisecond);

void RawEvpOpen(benchmark::State& state) {
    const QByteArray sealed = *aes_gcm::seal(plaintext(), key());
    // The sealed bytes are laid out as nonce, ciphertext, tag. The tag is copied out because the
    // control call takes a pointer to non-const data.
    QByteArray tag = sealed.right(aes_gcm::kTagSize);
    QByteArray out(kPlaintextSize, '\0');
    auto* opened = reinterpret_cast<unsigned char*>(out.data());
    for (auto _ : state) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int length = 0;
        // The nonce leads the sealed bytes, so their start serves as the IV; with no length set,
        // OpenSSL reads its GCM default of 12 bytes.
        EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, bytes(key()), bytes(sealed));
        EVP_DecryptUpdate(context, opened, &length, bytes(sealed) + aes_gcm::kNonceSize, int(kPlaintextSize));
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, int(aes_gcm::kTagSize), tag.data());
        // The tag is compared only here, so it must be set before this call; on a mismatch the
        // result is not 1.
        if (EVP_DecryptFinal_ex(context, opened + length, &length) != 1) {
            state.SkipWithError("tag mismatch");
        }
        EVP_CIPHER_CTX_free(context);
        benchmark::DoNotOptimize(opened);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPlaintextSize);
}
BENCHMARK(RawEvpOpen)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
