// The atomic write, watched at the moments a crash could strike.

#include "security/atomic_file.h"
#include "security_test_support.h"

#include <QDir>
#include <QFileInfo>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

// With a umask that lets everything through, the temporary file is already private and empty when
// it appears, sits beside the target, and the target keeps its old bytes until the rename.
TEST(AtomicFileWrite, TemporaryFileIsPrivateFromItsCreationAndTargetUntouchedUntilTheRename) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString target = directory.filePath(QStringLiteral("today.cache"));
    writeFile(target, "old bytes");

    QStringList seen;
    const mode_t previous = ::umask(0);
    const auto failure =
        writeFileAtomically(target, "new bytes", [&](AtomicWriteStage stage, const QString& temporary) {
            EXPECT_EQ(QFileInfo(temporary).absolutePath(), QFileInfo(target).absolutePath());
            EXPECT_EQ(modeOf(temporary), 0600);
            EXPECT_EQ(readFile(target), QByteArray("old bytes"));
            switch (stage) {
            case AtomicWriteStage::created:
                seen << "created";
                EXPECT_EQ(QFileInfo(temporary).size(), 0);
                break;
            case AtomicWriteStage::written:
                seen << "written";
                EXPECT_EQ(readFile(temporary), QByteArray("new bytes"));
                break;
            }
        });
    ::umask(previous);

    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(seen, (QStringList{"created", "written"}));
    EXPECT_EQ(readFile(target), QByteArray("new bytes"));
    EXPECT_EQ(modeOf(target), 0600);
    EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"today.cache"});
}

} // namespace
