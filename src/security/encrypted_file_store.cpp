/*
 * Saving fetches or creates the key, seals the plaintext and swaps the file in atomically; loading
 * goes the other way and turns each failure into an absent record. The private methods block, so
 * they run as jobs of m_worker, whose one-at-a-time order keeps two first saves from each creating
 * a key.
 */
#include "security/encrypted_file_store.h"

#include "security/aes_gcm.h"
#include "security/atomic_file.h"
#include "security/secret_items.h"

#include <QFile>
#include <QStandardPaths>

namespace quenvarel {

FileStoreError::Kind FileStoreError::kind() const {
    if (!m_securityError) {
        return Kind::fileSystem;
    }
    // A failed key generation or a failed seal also ends up as invalidCiphertext, since both are
    // reported with that error.
    return m_securityError->kind() == SecurityError::Kind::keychain ? Kind::keychain
                                                                    : Kind::invalidCiphertext;
}

QString FileStoreError::description() const {
    return m_securityError ? m_securityError->description() : m_fileSystemText;
}

QString EncryptedFileStore::directoryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quenvarel");
}

EncryptedFileStore::EncryptedFileStore(const QString& fileName, QString keyAccount)
    : m_filePath(directoryPath() + u'/' + fileName), m_keyAccount(std::move(keyAccount)) {
    createPrivateDirectory(directoryPath());
}

QCoro::Task<> EncryptedFileStore::clear() {
    // Queued behind the saves already started, so none of them can bring the file back afterwards.
    return awaitResult(m_worker.run([this] { removeFileAndKey(); }));
}

Expected<QByteArray, SecurityError> EncryptedFileStore::loadOrCreateKey() const {
    auto stored = readKeychainData(m_keyAccount);
    if (!stored) {
        return Unexpected{stored.error()};
    }
    // The outer result says whether the secret store answered, the inner one whether an item
    // exists. Only a definite absence may lead to a new key: storing one replaces the old item and
    // makes the existing file unreadable.
    if (*stored) {
        return std::move(**stored);
    }
    const std::optional<QByteArray> key = aes_gcm::randomBytes(aes_gcm::kKeySize);
    if (!key) {
        return Unexpected{SecurityError::invalidCiphertext()};
    }
    // Stored before it is handed out, so no file is sealed under a key that was not kept.
    if (const auto failure = storeKeychainData(*key, m_keyAccount)) {
        return Unexpected{*failure};
    }
    return *key;
}

std::optional<QByteArray> EncryptedFileStore::readPlaintext() const {
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray sealed = file.readAll();
    // Too short to be a sealed box: absent before the secret store is asked anything.
    if (sealed.size() < aes_gcm::kOverhead) {
        return std::nullopt;
    }
    // Like a save, a load creates the key when it is missing; the box then fails to open.
    const auto key = loadOrCreateKey();
    if (!key) {
        return std::nullopt;
    }
    return aes_gcm::open(sealed, *key);
}

std::optional<FileStoreError> EncryptedFileStore::writePlaintext(const QByteArray& plaintext) const {
    const auto key = loadOrCreateKey();
    if (!key) {
        return FileStoreError::security(key.error());
    }
    const std::optional<QByteArray> sealed = aes_gcm::seal(plaintext, *key);
    if (!sealed) {
        return FileStoreError::security(SecurityError::invalidCiphertext());
    }
    if (auto failure = writeFileAtomically(m_filePath, *sealed)) {
        return FileStoreError::fileSystem(std::move(*failure));
    }
    return std::nullopt;
}

void EncryptedFileStore::removeFileAndKey() const {
    // The result is ignored, so a file that cannot be removed does not keep its key from being
    // deleted.
    QFile::remove(m_filePath);
    removeStaleTemporaries(m_filePath);
    deleteKeychainItem(m_keyAccount);
}

} // namespace quenvarel
