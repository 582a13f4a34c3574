// A keyring that is locked and cannot be unlocked (no prompt can appear in the test session): an item
// behind it is an error, not a missing item. Runs by its own ctest entry, in a session of its own.

#include "locked_keyring.h"
#include "security/aes_gcm.h"
#include "security_test_support.h"

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

using LockedKeyring = SecureStorageTest;

TEST_F(LockedKeyring, ItemBehindALockedCollectionIsAnErrorNotAbsent) {
    const QString token = account("access-token");
    EncryptedFileStore store(QStringLiteral("stop.cache"), account("stop-key"));
    ASSERT_EQ(storeKeychainData("token", token), std::nullopt);
    ASSERT_EQ(runTask(store.save(sampleStop())), std::nullopt);
    const QByteArray sealed = readFile(store.filePath());

    lockDefaultCollection();

    const auto read = readKeychainData(token);
    ASSERT_FALSE(read.hasValue()) << "a locked item must not read as a missing one";
    EXPECT_EQ(read.error().kind(), SecurityError::Kind::keychain);
    const auto stored = storeKeychainData("other token", token);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind(), SecurityError::Kind::keychain);

    EXPECT_EQ(runTask(store.load<StopTimerPayload>()), std::nullopt);
    const auto failure = runTask(store.save(sampleStop(2)));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FileStoreError::Kind::keychain);
    EXPECT_EQ(readFile(store.filePath()), sealed);
}

} // namespace
