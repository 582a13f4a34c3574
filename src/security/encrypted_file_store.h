#pragma once

// One record kept on disk between launches, readable only with its key: the file is sealed with
// AES-256-GCM under a random 256-bit key held as a secret item. The file is the sealed box alone,
// nonce (12 bytes) ‖ ciphertext ‖ tag (16 bytes); the plaintext is the record's compact JSON.

#include "records/expected.h"
#include "records/json_codec.h"
#include "security/security_error.h"
#include "security/serial_worker.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>
#include <utility>

namespace quenvarel {

// Why a save failed.
class FileStoreError {
public:
    enum class Kind { keychain, invalidCiphertext, fileSystem };

    static FileStoreError security(SecurityError error) { return FileStoreError(error); }
    // `text` says which step failed and why (no contents, no secrets).
    static FileStoreError fileSystem(QString text) { return FileStoreError(std::move(text)); }

    Kind kind() const;
    // The error of a `keychain` or `invalidCiphertext` failure.
    const std::optional<SecurityError>& securityError() const { return m_securityError; }
    // The text of a `fileSystem` failure; empty otherwise.
    const QString& fileSystemText() const { return m_fileSystemText; }
    QString description() const;

    bool operator==(const FileStoreError&) const = default;

private:
    explicit FileStoreError(SecurityError error) : m_securityError(error) {}
    explicit FileStoreError(QString text) : m_fileSystemText(std::move(text)) {}

    std::optional<SecurityError> m_securityError;
    QString m_fileSystemText;
};

// Owns one encrypted file and the secret item of its key. Operations are awaited by the main thread and
// run one at a time, in the order they were started, on a worker thread of this store; two stores never
// wait for each other.
//
// Lifetime: destroying the store waits for the operations already started, so it may go while a caller
// still awaits one; an operation's coroutine never touches the store after it has started.
class EncryptedFileStore {
public:
    // `fileName` inside directoryPath(), which is created (mode 700) if needed; a failure shows in the
    // next save.
    EncryptedFileStore(const QString& fileName, QString keyAccount);
    EncryptedFileStore(const EncryptedFileStore&) = delete;
    EncryptedFileStore& operator=(const EncryptedFileStore&) = delete;

    // The record saved last; absent when there is none or it cannot be read (missing or short file,
    // unusable secret store, wrong or missing key, tampered bytes, JSON that does not decode). Never
    // fails, and leaves the file as it is. A missing or short file never touches the secret store.
    template <class T>
    QCoro::Task<std::optional<T>> load() {
        return awaitResult(m_worker.run([this]() -> std::optional<T> {
            const std::optional<QByteArray> plaintext = readPlaintext();
            if (!plaintext) {
                return std::nullopt;
            }
            return json::decode<T>(*plaintext);
        }));
    }

    // Replaces the file with `record`, creating the key on the first save; nullopt when saved.
    template <class T>
    QCoro::Task<std::optional<FileStoreError>> save(T record) {
        return awaitResult(m_worker.run(
            [this, record = std::move(record)] { return writePlaintext(json::encode<T>(record)); }));
    }

    // Removes the file and deletes the key, so a file written under the old key can never be read again.
    // Never fails.
    QCoro::Task<> clear();

    const QString& filePath() const { return m_filePath; }
    const QString& keyAccount() const { return m_keyAccount; }

    // $XDG_DATA_HOME/Quenvarel (by default ~/.local/share/Quenvarel).
    static QString directoryPath();

private:
    // These run on the worker thread only.
    Expected<QByteArray, SecurityError> loadOrCreateKey() const;
    std::optional<QByteArray> readPlaintext() const;
    std::optional<FileStoreError> writePlaintext(const QByteArray& plaintext) const;
    void removeFileAndKey() const;

    const QString m_filePath;
    const QString m_keyAccount;
    // Last, so it is destroyed first: the jobs it waits for still see the fields above.
    SerialWorker m_worker;
};

} // namespace quenvarel
