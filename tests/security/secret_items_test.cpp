// Secret items against the session's Secret Service, checked with secret-tool as an independent reader.

#include "security_test_support.h"

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

using SecretItemsTest = SecureStorageTest;

TEST_F(SecretItemsTest, MissingItemIsAbsentNotAnError) {
    const auto read = readKeychainData(account("never-written"));
    // The result has two layers: the outer one tells success from a keyring error, the inner
    // optional tells a stored value from none. This must be an ASSERT, since the next line
    // dereferences the outer layer.
    ASSERT_TRUE(read.hasValue()) << read.error().status();
    EXPECT_EQ(*read, std::nullopt);
}

// Values are opaque bytes: text, and binary with NUL and high bytes as the file keys have.
TEST_F(SecretItemsTest, WritingLeavesExactlyOneItemHoldingTheLastValue) {
    const QString name = account("access-token");
    // Two items another program left under the same service and account.
    secretToolStore(name, "stale one", {"origin", "a"});
    // The differing origin attribute keeps this item apart from the first, so one account starts
    // with two matches.
    secretToolStore(name, "stale two", {"origin", "b"});
    ASSERT_EQ(secretToolSearch(name).size(), 2);

    // The explicit length 7 keeps the NULs; without it the second array would end at its leading
    // NUL and be empty.
    const QByteArray values[] = {QByteArray("bearer-token-ä"), QByteArray("\x00\xff\x01key\x00", 7)};
    for (const QByteArray& value : values) {
        // Traced as hex because the binary value would be cut off at its first NUL as text.
        SCOPED_TRACE(value.toHex().constData());
        ASSERT_EQ(storeKeychainData(value, name), std::nullopt);
        // The first pass must collapse the two stale items into one, the second must replace the
        // value stored by the first.
        EXPECT_EQ(secretToolSearch(name).size(), 1);
        EXPECT_EQ(secretToolLookup(name), value);
        const auto read = readKeychainData(name);
        ASSERT_TRUE(read.hasValue());
        EXPECT_EQ(*read, value);
    }
}

TEST_F(SecretItemsTest, ItemsCarryAReadableLabel) {
    const QString name = account("access-token");
    ASSERT_EQ(storeKeychainData("token", name), std::nullopt);
    // The search yields labels, so comparing whole lists also proves there is just one item.
    EXPECT_EQ(secretToolSearch(name), QStringList{QStringLiteral("Quenvarel %1").arg(name)});
}

TEST_F(SecretItemsTest, ItemWrittenByAnotherProgramIsRead) {
    const QString name = account("cache-key");
    secretToolStore(name, "written elsewhere");
    const auto read = readKeychainData(name);
    ASSERT_TRUE(read.hasValue());
    EXPECT_EQ(*read, QByteArray("written elsewhere"));
}

TEST_F(SecretItemsTest, DeletingRemovesOnlyThatAccount) {
    const QString deleted = account("deleted");
    const QString kept = account("kept");
    ASSERT_EQ(storeKeychainData("one", deleted), std::nullopt);
    ASSERT_EQ(storeKeychainData("two", kept), std::nullopt);

    deleteKeychainItem(deleted);
    deleteKeychainItem(deleted); // nothing left to delete: no failure

    EXPECT_TRUE(secretToolSearch(deleted).isEmpty());
    // The second account shows that deletion matches on the account and not merely on what both
    // items share.
    EXPECT_EQ(secretToolLookup(kept), QByteArray("two"));
}

TEST_F(SecretItemsTest, AwaitableFormsStoreReadAndDelete) {
    const QString name = account("access-token");
    EXPECT_EQ(runTask(storeKeychainDataAsync("first", name)), std::nullopt);
    // runTask finishes the first store before this one starts, so "second" must be the surviving
    // value.
    EXPECT_EQ(runTask(storeKeychainDataAsync("second", name)), std::nullopt);
    EXPECT_EQ(runTask(readKeychainDataAsync(name)), (std::optional<QByteArray>("second")));
    EXPECT_EQ(secretToolSearch(name).size(), 1);

    runTask(deleteKeychainItemAsync(name));
    EXPECT_EQ(runTask(readKeychainDataAsync(name)), std::optional<QByteArray>());
}

} // namespace
