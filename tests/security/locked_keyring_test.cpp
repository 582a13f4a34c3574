// A keyring that is locked and cannot be unlocked (no prompt can appear in the test session): an item
// behind it is an error, not a missing item. Runs by its own ctest entry, in a session of its own.

#include "security/aes_gcm.h"
#include "security_test_support.h"

// GLib's D-Bus headers name a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

using LockedKeyring = SecureStorageTest;

// Locks the default collection the way a screen lock or the user would.
void lockDefaultCollection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_TRUE(service) << error->message;
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
    GList objects{collection, nullptr, nullptr};
    const gboolean locked = secret_service_lock_sync(service, &objects, nullptr, nullptr, &error);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_TRUE(locked) << error->message;
}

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
