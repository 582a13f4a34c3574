// The encrypted file store against the session's Secret Service. The file format is checked from
// outside: OpenSSL's EVP interface opens what the store seals and seals what the store opens.

#include "security/aes_gcm.h"
#include "security/atomic_file.h"
#include "security_test_support.h"

#include <QDir>
#include <csignal>
#include <sys/wait.h>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

class EncryptedFileStoreTest : public SecureStorageTest {
protected:
    void SetUp() override {
        SecureStorageTest::SetUp();
        m_store = std::make_unique<EncryptedFileStore>(QStringLiteral("stop.cache"), account("stop-key"));
    }

    EncryptedFileStore& store() { return *m_store; }
    std::optional<StopTimerPayload> load() { return runTask(m_store->load<StopTimerPayload>()); }
    std::optional<FileStoreError> save(const StopTimerPayload& record) {
        return runTask(m_store->save(record));
    }
    void clear() { runTask(m_store->clear()); }

    QByteArray fileBytes() const { return readFile(m_store->filePath()); }
    std::optional<QByteArray> key() const { return secretToolLookup(m_store->keyAccount()); }
    qsizetype keyItems() const { return secretToolSearch(m_store->keyAccount()).size(); }

    std::unique_ptr<EncryptedFileStore> m_store;
};

TEST_F(EncryptedFileStoreTest, LivesInThePrivateDataDirectory) {
    EXPECT_EQ(store().filePath(), root() + QStringLiteral("/data/Quenvarel/stop.cache"));
    EXPECT_EQ(modeOf(root() + QStringLiteral("/data/Quenvarel")), 0700);
    EXPECT_EQ(modeOf(root() + QStringLiteral("/data")), 0700); // created on the way, like the XDG rule asks
}

TEST_F(EncryptedFileStoreTest, SavedFileOpensWithPlainOpenSSLAndLoadsBack) {
    const StopTimerPayload record = sampleStop();
    ASSERT_EQ(save(record), std::nullopt);

    const QByteArray sealed = fileBytes();
    const auto fileKey = key();
    ASSERT_TRUE(fileKey);
    EXPECT_EQ(fileKey->size(), 32);
    EXPECT_EQ(keyItems(), 1);
    EXPECT_EQ(sealed.size(), 12 + json::encode(record).size() + 16);
    EXPECT_EQ(evpOpen(sealed, *fileKey), json::encode(record));

    EXPECT_EQ(load(), record);
}

// Whatever a plain OpenSSL seal holds is what a load gives: the record, or nothing when it is no record.
TEST_F(EncryptedFileStoreTest, FileSealedWithPlainOpenSSLLoads) {
    const QByteArray fileKey = *aes_gcm::randomBytes(32);
    secretToolStore(store().keyAccount(), fileKey);
    const struct {
        const char* name;
        QByteArray plaintext;
        std::optional<StopTimerPayload> loaded;
    } cases[] = {
        {"record", json::encode(sampleStop(7)), sampleStop(7)},
        {"record with unknown keys and null optionals",
         R"({"operation_id":"6F1B2F3A-8C4D-4E5F-9A0B-1C2D3E4F5A6B","ended_at":"2026-12-16T10:15:00Z",)"
         R"("expected_state_version":7,"notes":null,"extra":true})",
         StopTimerPayload{sampleStop().operationId, "2026-12-16T10:15:00Z", 7, std::nullopt}},
        {"a missing field", R"({"ended_at":"2026-12-16T10:15:00Z","expected_state_version":7})",
         std::nullopt},
        {"not JSON", "not json", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        writeFile(store().filePath(), evpSeal(each.plaintext, fileKey, *aes_gcm::randomBytes(12)));
        EXPECT_EQ(load(), each.loaded);
    }
}

TEST_F(EncryptedFileStoreTest, EachSaveDrawsAFreshNonce) {
    ASSERT_EQ(save(sampleStop()), std::nullopt);
    const QByteArray first = fileBytes();
    ASSERT_EQ(save(sampleStop()), std::nullopt);
    const QByteArray second = fileBytes();

    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first.first(12), second.first(12));
    EXPECT_NE(first.sliced(12), second.sliced(12));
}

TEST_F(EncryptedFileStoreTest, MissingOrShortFileIsAbsentWithoutTouchingTheKeyring) {
    EXPECT_EQ(load(), std::nullopt); // no file at all
    for (const qsizetype size : {0, 1, 27}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = *aes_gcm::randomBytes(size);
        writeFile(store().filePath(), bytes);
        EXPECT_EQ(load(), std::nullopt);
        EXPECT_EQ(fileBytes(), bytes);
    }
    EXPECT_EQ(keyItems(), 0);
}

// Nonce, ciphertext and tag are all authenticated; a file of the wrong length fails too. The file stays.
TEST_F(EncryptedFileStoreTest, TamperedFileIsAbsentAndLeftInPlace) {
    ASSERT_EQ(save(sampleStop()), std::nullopt);
    const QByteArray original = fileBytes();
    const qsizetype size = original.size();
    const auto flipped = [&](qsizetype offset) {
        QByteArray bytes = original;
        bytes[offset] = char(bytes[offset] ^ 0x01);
        return bytes;
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"first nonce byte", flipped(0)},
        {"last nonce byte", flipped(11)},
        {"first ciphertext byte", flipped(12)},
        {"middle ciphertext byte", flipped(size / 2)},
        {"last ciphertext byte", flipped(size - 17)},
        {"first tag byte", flipped(size - 16)},
        {"last tag byte", flipped(size - 1)},
        {"one byte short", original.first(size - 1)},
        {"one byte more", original + '\0'},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        writeFile(store().filePath(), each.bytes);
        EXPECT_EQ(load(), std::nullopt);
        EXPECT_EQ(fileBytes(), each.bytes);
    }
    writeFile(store().filePath(), original);
    EXPECT_EQ(load(), sampleStop()); // the cases above failed for their tampering alone
}

TEST_F(EncryptedFileStoreTest, DeletedKeyMakesTheFileUnreadableAndLeavesANewKey) {
    ASSERT_EQ(save(sampleStop()), std::nullopt);
    const QByteArray sealed = fileBytes();
    const auto oldKey = key();
    secretToolClear(store().keyAccount());

    EXPECT_EQ(load(), std::nullopt);
    const auto newKey = key();
    ASSERT_TRUE(newKey);
    EXPECT_EQ(newKey->size(), 32);
    EXPECT_NE(newKey, oldKey);
    EXPECT_EQ(keyItems(), 1);
    EXPECT_EQ(fileBytes(), sealed);
}

TEST_F(EncryptedFileStoreTest, ClearRemovesFileAndKeyUntilTheNextSave) {
    ASSERT_EQ(save(sampleStop()), std::nullopt);
    const auto oldKey = key();
    clear();

    EXPECT_FALSE(QFile::exists(store().filePath()));
    EXPECT_EQ(keyItems(), 0);
    EXPECT_EQ(load(), std::nullopt);
    EXPECT_EQ(keyItems(), 0); // a load without a file creates no key

    ASSERT_EQ(save(sampleStop(8)), std::nullopt);
    EXPECT_EQ(keyItems(), 1);
    EXPECT_NE(key(), oldKey);
    EXPECT_EQ(load(), sampleStop(8));
}

// The key is used as stored; one that is not 256 bits fails safely instead of being read past its end.
TEST_F(EncryptedFileStoreTest, KeyOfTheWrongSizeNeitherSealsNorOpens) {
    ASSERT_EQ(save(sampleStop()), std::nullopt);
    const QByteArray sealed = fileBytes();
    secretToolStore(store().keyAccount(), "sixteen byte key");

    EXPECT_EQ(load(), std::nullopt);
    const auto failure = save(sampleStop(9));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FileStoreError::Kind::invalidCiphertext);
    EXPECT_EQ(failure->description(), QStringLiteral("Secure cached data could not be read."));
    EXPECT_EQ(fileBytes(), sealed);
}

TEST_F(EncryptedFileStoreTest, SaveIntoAMissingDirectoryReportsAFileSystemError) {
    ASSERT_TRUE(QDir(EncryptedFileStore::directoryPath()).removeRecursively());
    const auto failure = save(sampleStop());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FileStoreError::Kind::fileSystem);
    EXPECT_FALSE(failure->description().isEmpty());
}

// The file and its directory are never open to others, whatever the umask lets through.
TEST_F(EncryptedFileStoreTest, FileIsOwnerOnlyWhateverTheUmask) {
    const mode_t previous = ::umask(0);
    ASSERT_TRUE(QDir(EncryptedFileStore::directoryPath()).removeRecursively());
    EncryptedFileStore permissive(QStringLiteral("stop.cache"), store().keyAccount());
    const auto failure = runTask(permissive.save(sampleStop()));
    ::umask(previous);

    ASSERT_EQ(failure, std::nullopt);
    EXPECT_EQ(modeOf(EncryptedFileStore::directoryPath()), 0700);
    EXPECT_EQ(modeOf(permissive.filePath()), 0600);
}

TEST_F(EncryptedFileStoreTest, LoosePermissionsOfAnExistingDirectoryAreTightened) {
    ASSERT_EQ(::chmod(QFile::encodeName(EncryptedFileStore::directoryPath()).constData(), 0755), 0);
    EncryptedFileStore again(QStringLiteral("stop.cache"), store().keyAccount());
    EXPECT_EQ(modeOf(EncryptedFileStore::directoryPath()), 0700);
}

// A save killed before its rename (the process dies with the new bytes written and flushed, or with
// the temporary file just created) leaves the previous file whole; the next clear sweeps the leftovers.
TEST_F(EncryptedFileStoreTest, SaveKilledBeforeItsRenameLeavesThePreviousFileReadable) {
    ASSERT_EQ(save(sampleStop(1)), std::nullopt);
    const QByteArray previous = fileBytes();
    const QByteArray next = *aes_gcm::seal(json::encode(sampleStop(2)), *key());

    for (const AtomicWriteStage stage : {AtomicWriteStage::created, AtomicWriteStage::written}) {
        SCOPED_TRACE(int(stage));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            writeFileAtomically(store().filePath(), next, [stage](AtomicWriteStage reached, const QString&) {
                if (reached == stage) {
                    ::raise(SIGKILL);
                }
            });
            ::_exit(0); // reached only if the write never got to the stage
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        EXPECT_EQ(fileBytes(), previous);
        EXPECT_EQ(load(), sampleStop(1));
    }
    const QDir directory(EncryptedFileStore::directoryPath());
    const auto allFiles = QDir::Files | QDir::Hidden;
    EXPECT_EQ(directory.entryList(allFiles).size(), 3); // the file and two leftovers

    clear();
    EXPECT_TRUE(directory.entryList(allFiles).isEmpty());
}

// Operations run one at a time in the order they were started, even when nobody waits in between.
TEST_F(EncryptedFileStoreTest, OperationsRunInTheOrderTheyWereStarted) {
    auto saveFirst = store().save(sampleStop(1));
    auto saveSecond = store().save(sampleStop(2));
    auto loadSecond = store().load<StopTimerPayload>();
    auto clearAll = store().clear();
    auto loadNothing = store().load<StopTimerPayload>();
    auto saveThird = store().save(sampleStop(3));
    auto loadThird = store().load<StopTimerPayload>();

    EXPECT_EQ(runTask(std::move(saveFirst)), std::nullopt);
    EXPECT_EQ(runTask(std::move(saveSecond)), std::nullopt);
    EXPECT_EQ(runTask(std::move(loadSecond)), sampleStop(2));
    runTask(std::move(clearAll));
    EXPECT_EQ(runTask(std::move(loadNothing)), std::nullopt);
    EXPECT_EQ(runTask(std::move(saveThird)), std::nullopt);
    EXPECT_EQ(runTask(std::move(loadThird)), sampleStop(3));
}

TEST_F(EncryptedFileStoreTest, TwoStoresKeepTheirOwnFilesAndKeys) {
    EncryptedFileStore other(QStringLiteral("other.cache"), account("other-key"));
    auto saveHere = store().save(sampleStop(1));
    auto saveThere = other.save(sampleStop(2));
    ASSERT_EQ(runTask(std::move(saveHere)), std::nullopt);
    ASSERT_EQ(runTask(std::move(saveThere)), std::nullopt);

    EXPECT_NE(key(), secretToolLookup(other.keyAccount()));
    runTask(other.clear());
    EXPECT_EQ(load(), sampleStop(1));
    EXPECT_EQ(runTask(other.load<StopTimerPayload>()), std::nullopt);
}

// A caller may still await an operation when the store goes: the store waits for it, and the result
// reaches the caller.
TEST_F(EncryptedFileStoreTest, OperationOutlivesItsStore) {
    auto saving = store().save(sampleStop(5));
    const QString keyAccount = store().keyAccount();
    m_store.reset();
    EXPECT_EQ(runTask(std::move(saving)), std::nullopt);

    EncryptedFileStore reopened(QStringLiteral("stop.cache"), keyAccount);
    EXPECT_EQ(runTask(reopened.load<StopTimerPayload>()), sampleStop(5));
}

} // namespace
