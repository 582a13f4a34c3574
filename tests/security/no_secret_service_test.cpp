// No Secret Service at all (run by its own ctest entry, with a session bus address that leads
// nowhere): every secret-item call fails with the keychain error, never passing for a missing item.

#include "security/aes_gcm.h"
#include "security_test_support.h"

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

using NoSecretService = SecureStorageTest;

void expectKeychainError(const SecurityError& error) {
    EXPECT_EQ(error.kind(), SecurityError::Kind::keychain);
    EXPECT_EQ(error.description(), QStringLiteral("Keychain storage is unavailable."));
    EXPECT_FALSE(error.description().contains(QString::number(error.status())));
}

TEST_F(NoSecretService, SecretItemsFailWithTheKeychainError) {
    const QString name = account("access-token");
    const auto read = readKeychainData(name);
    ASSERT_FALSE(read.hasValue()) << "no Secret Service must not read as a missing item";
    expectKeychainError(read.error());

    const auto readLater = runTask(readKeychainDataAsync(name));
    ASSERT_FALSE(readLater.hasValue());
    expectKeychainError(readLater.error());

    const auto stored = storeKeychainData("token", name);
    ASSERT_TRUE(stored);
    expectKeychainError(*stored);

    deleteKeychainItem(name); // never fails
}

TEST_F(NoSecretService, StoreLoadsNothingAndCannotSave) {
    EncryptedFileStore store(QStringLiteral("stop.cache"), account("stop-key"));
    const QByteArray sealedElsewhere = *quenvarel::aes_gcm::randomBytes(64);
    writeFile(store.filePath(), sealedElsewhere);

    EXPECT_EQ(runTask(store.load<StopTimerPayload>()), std::nullopt);
    const auto failure = runTask(store.save(sampleStop()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FileStoreError::Kind::keychain);
    ASSERT_TRUE(failure->securityError());
    expectKeychainError(*failure->securityError());
    EXPECT_EQ(readFile(store.filePath()), sealedElsewhere);
}

} // namespace
