// The encrypted caches as the store loads them at launch: the today snapshot and the pending stop, from
// the real file store over an in-memory secret store holding a fixed key.
//
// The first byte chooses. Bit 0 clear: the rest is the file's bytes (nonce ‖ ciphertext ‖ tag), which only
// a sealed seed gets past the tag. Bit 0 set: the rest is the plaintext, sealed under the key before the
// load, so the decoding of what a cache holds is reached. Bit 1 chooses the record.

#include "fuzz_support.h"
#include "records/pending_stop.h"
#include "records/today_records.h"
#include "security/aes_gcm.h"
#include "security/encrypted_file_store.h"
#include "security/secret_items.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <openssl/evp.h>

using namespace quenvarel;

namespace {

const QByteArray kKey =
    QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// The files in memory where the system has a memory file system: on disk the writes cost ten times more.
QString temporaryDirectoryTemplate() {
    const QString memory = QStringLiteral("/dev/shm");
    return (QFileInfo(memory).isDir() && QFileInfo(memory).isWritable() ? memory : QDir::tempPath()) +
           QStringLiteral("/quenvarel-fuzz-XXXXXX");
}

struct Harness {
    QTemporaryDir dataHome{temporaryDirectoryTemplate()};
    std::unique_ptr<EncryptedFileStore> today;
    std::unique_ptr<EncryptedFileStore> pendingStop;
};
// Made once, after the application object, and gone before it at exit (with its directory).
Harness* g_harness = nullptr;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    fuzz::require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
                  "the cache file is written");
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// AES-256-GCM opened with OpenSSL directly, as a second reading of the file format.
std::optional<QByteArray> evpOpen(const QByteArray& sealed) {
    if (sealed.size() < aes_gcm::kOverhead) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plaintext(sealed.size() - aes_gcm::kOverhead, '\0');
    auto* output = reinterpret_cast<unsigned char*>(plaintext.data());
    QByteArray tag = sealed.right(aes_gcm::kTagSize);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    const bool opened =
        EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(kKey.constData()), bytes) == 1 &&
        EVP_DecryptUpdate(context, output, &length, bytes + aes_gcm::kNonceSize, int(plaintext.size())) ==
            1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, int(aes_gcm::kTagSize), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context, output + length, &length) == 1;
    EVP_CIPHER_CTX_free(context);
    return opened ? std::optional(plaintext) : std::nullopt;
}

template <class T>
std::optional<T> load(EncryptedFileStore& store) {
    return QCoro::waitFor(store.load<T>());
}

template <class T>
void loadCache(EncryptedFileStore& store, const QByteArray& file) {
    writeFile(store.filePath(), file);
    const std::optional<T> loaded = load<T>(store);
    fuzz::require(readFile(store.filePath()) == file, "a load leaves the file as it is");

    // Only a box sealed under the key opens, and what it holds is what the codec makes of the plaintext.
    const std::optional<QByteArray> plaintext = evpOpen(file);
    const std::optional<T> expected = plaintext ? json::decode<T>(*plaintext) : std::nullopt;
    fuzz::require(loaded.has_value() == expected.has_value() &&
                      (!loaded || fuzz::sameValue(*loaded, *expected)),
                  "the store loads what the sealed plaintext decodes to");
    if (!loaded) {
        return;
    }
    fuzz::requireRoundTrip(*loaded);

    // A save seals the record's encoding: that file loads back the same record.
    const auto resealed = aes_gcm::seal(json::encode(*loaded), kKey);
    fuzz::require(resealed.has_value(), "a record seals");
    writeFile(store.filePath(), *resealed);
    const std::optional<T> reloaded = load<T>(store);
    fuzz::require(reloaded && fuzz::sameValue(*reloaded, *loaded), "a saved record loads back the same");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    static Harness harness;
    g_harness = &harness;
    fuzz::require(g_harness->dataHome.isValid(), "a private data directory");
    qputenv("XDG_DATA_HOME", QFile::encodeName(g_harness->dataHome.path()));
    g_harness->today =
        std::make_unique<EncryptedFileStore>(QStringLiteral("today.cache"), QStringLiteral("cache-key"));
    g_harness->pendingStop = std::make_unique<EncryptedFileStore>(QStringLiteral("pending-stop.cache"),
                                                                  QStringLiteral("pending-stop-key"));
    storeKeychainData(kKey, g_harness->today->keyAccount());
    storeKeychainData(kKey, g_harness->pendingStop->keyAccount());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    QByteArray rest = fuzz::bytesOf(data + 1, size - 1);
    if (mode & 1) {
        const auto sealed = aes_gcm::seal(rest, kKey);
        fuzz::require(sealed.has_value(), "a plaintext seals");
        rest = *sealed;
    }
    if (mode & 2) {
        loadCache<PendingStop>(*g_harness->pendingStop, rest);
    } else {
        loadCache<TodayData>(*g_harness->today, rest);
    }
    return 0;
}
