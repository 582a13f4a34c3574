#pragma once

// What the security tests share: a private data directory per test, secret-item accounts of the test's
// own, an independent reader of the keyring (secret-tool, secret_tool.h) and of the file format (OpenSSL
// EVP called directly).

#include "records/mutation_records.h"
#include "run_task.h"
#include "secret_tool.h"
#include "security/encrypted_file_store.h"
#include "security/secret_items.h"

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quenvarel::testing {

// AES-256-GCM with OpenSSL's EVP interface in one call each way: nonce ‖ ciphertext ‖ tag.
inline QByteArray evpSeal(const QByteArray& plaintext, const QByteArray& key, const QByteArray& nonce) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    QByteArray out = nonce + QByteArray(plaintext.size() + 16, '\0');
    auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + 12;
    int length = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(nonce.data()));
    EVP_EncryptUpdate(context, cipher, &length, reinterpret_cast<const unsigned char*>(plaintext.data()),
                      int(plaintext.size()));
    EVP_EncryptFinal_ex(context, cipher + length, &length);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, cipher + plaintext.size());
    EVP_CIPHER_CTX_free(context);
    return out;
}

inline std::optional<QByteArray> evpOpen(const QByteArray& sealed, const QByteArray& key) {
    if (sealed.size() < 28 || key.size() != 32) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    QByteArray plaintext(sealed.size() - 28, '\0');
    QByteArray tag = sealed.right(16);
    int length = 0;
    const bool opened =
        EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(sealed.data())) == 1 &&
        EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plaintext.data()), &length,
                          reinterpret_cast<const unsigned char*>(sealed.data()) + 12,
                          int(plaintext.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plaintext.data()) + length, &length) ==
            1;
    EVP_CIPHER_CTX_free(context);
    return opened ? std::optional(plaintext) : std::nullopt;
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Permission bits of the file or directory; -1 when it does not exist.
inline int modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

inline StopTimerPayload sampleStop(qint64 version = 42) {
    return {QUuid::fromString(u"{6F1B2F3A-8C4D-4E5F-9A0B-1C2D3E4F5A6B}"),
            QStringLiteral("2026-12-16T10:15:00Z"), version,
            QStringLiteral("Release notes — “final” pass ✓")};
}

// A fresh data directory (XDG_DATA_HOME, not yet created) and secret-item accounts of its own per test;
// the items are deleted afterwards.
class SecureStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
    }

    void TearDown() override {
        for (const QString& account : std::as_const(m_accounts)) {
            deleteKeychainItem(account);
        }
    }

    // `name` made unique to this test and process.
    QString account(const QString& name) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString unique =
            QStringLiteral("%1-%2-%3-%4").arg(name, test->test_suite_name(), test->name()).arg(::getpid());
        m_accounts.append(unique);
        return unique;
    }

    QString root() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
    QStringList m_accounts;
};

} // namespace quenvarel::testing
