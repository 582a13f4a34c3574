/*
 * Creates owner-only directories and replaces files through a temporary one, so that a reader of
 * the target finds the old content or the new, not a part. The bytes are written beside the target
 * and flushed, the rename puts them in place, and flushing the directory comes last. Errors come
 * back as text, and an absent value means success. A crash before the rename can leave a temporary
 * behind, which the cleanup finds by the writer's own name pattern.
 */
#include "security/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenvarel {

namespace {

constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

QString failure(const char* what, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), qt_error_string(error));
}

// ".today.cache.1a2b3c4d.tmp": hidden, beside its target, and unique so two writers never share one.
QString temporaryNamePattern(const QFileInfo& target) {
    // Must stay in step with temporaryPath, or the cleanup no longer finds what the writer leaves.
    return u'.' + target.fileName() + QStringLiteral(".*.tmp");
}

QString temporaryPath(const QFileInfo& target) {
    const quint32 suffix = QRandomGenerator::global()->generate();
    // The target's own directory, because rename cannot cross file systems. The suffix is padded
    // to eight hex digits: 0x1a2b becomes "00001a2b".
    return target.absolutePath() +
           QStringLiteral("/.%1.%2.tmp").arg(target.fileName()).arg(suffix, 8, 16, QLatin1Char('0'));
}

bool writeAll(int fd, QByteArrayView bytes) {
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        // write may take less than it was offered: if 4096 of 10000 bytes go, the next round
        // offers 5904 from offset 4096. On failure errno is left for the caller to report.
        const ssize_t written = ::write(fd, bytes.data() + offset, size_t(bytes.size() - offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        offset += written;
    }
    return true;
}

// Makes a completed rename in `directory` durable. A file system that cannot flush a directory
// (EINVAL) has nothing more to do.
std::optional<QString> flushDirectory(const QString& directory) {
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return failure("open the directory to flush it", errno);
    }
    const int result = ::fsync(fd);
    // Saved first, since close may change errno.
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL) {
        return failure("flush the directory", error);
    }
    return std::nullopt;
}

} // namespace

bool createPrivateDirectory(const QString& path) {
    const QString cleanPath = QDir::cleanPath(QDir(path).absolutePath());
    const QList<QStringView> components = QStringView(cleanPath).split(u'/', Qt::SkipEmptyParts);
    QString prefix;
    // For "/a/b/c" this tries "/a", "/a/b" and "/a/b/c". A failed mkdir is normal for a parent
    // that exists, and that parent keeps its mode.
    for (const QStringView component : components) {
        prefix += u'/';
        prefix += component;
        const QByteArray native = QFile::encodeName(prefix);
        // The mode is set again after mkdir: the umask may have taken bits off it.
        if (::mkdir(native.constData(), kPrivateDirectoryMode) == 0) {
            ::chmod(native.constData(), kPrivateDirectoryMode);
        }
    }
    ::chmod(QFile::encodeName(cleanPath).constData(), kPrivateDirectoryMode);
    return QFileInfo(cleanPath).isDir();
}

std::optional<QString> writeFileAtomically(const QString& path, QByteArrayView bytes,
                                           const AtomicWriteObserver& observer) {
    const QFileInfo target(path);
    QString temporary;
    QByteArray nativeTemporary;
    int fd = -1;
    // O_EXCL: a file or link already at the name is never written through; a clash draws a new name.
    for (int attempt = 0; fd < 0 && attempt < 32; ++attempt) {
        temporary = temporaryPath(target);
        nativeTemporary = QFile::encodeName(temporary);
        fd = ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    kPrivateFileMode);
        // Only a name clash is worth another draw; a missing directory, say, would fail under any
        // name.
        if (fd < 0 && errno != EEXIST) {
            return failure("create the temporary file", errno);
        }
    }
    if (fd < 0) {
        return failure("create the temporary file", EEXIST);
    }
    // `error` is passed by value, so the close and unlink here cannot overwrite the cause being
    // reported.
    const auto abandon = [&](const char* what, int error) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(nativeTemporary.constData());
        return failure(what, error);
    };

    // Exactly 600 whatever the umask took off, still before any byte is written.
    if (::fchmod(fd, kPrivateFileMode) != 0) {
        return abandon("set the file mode", errno);
    }
    if (observer) {
        observer(AtomicWriteStage::created, temporary);
    }
    if (!writeAll(fd, bytes)) {
        return abandon("write the temporary file", errno);
    }
    // Must precede the rename: otherwise a crash could leave the target's name on data that never
    // reached the disk.
    if (::fsync(fd) != 0) {
        return abandon("flush the temporary file", errno);
    }
    const int closed = ::close(fd);
    // Cleared even when close failed: Linux has released the descriptor by then, and a second
    // close in `abandon` could hit another file that got the same number.
    fd = -1;
    if (closed != 0) {
        return abandon("close the temporary file", errno);
    }
    if (observer) {
        observer(AtomicWriteStage::written, temporary);
    }
    if (::rename(nativeTemporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) !=
        0) {
        return abandon("replace the file", errno);
    }
    // The new content is already in place here, so an error from this step does not mean the old
    // file is still there.
    return flushDirectory(target.absolutePath());
}

void removeStaleTemporaries(const QString& path) {
    const QFileInfo target(path);
    QDir directory = target.absoluteDir();
    // Hidden is needed because the names start with a dot. A write in progress has a matching name
    // too and would lose its temporary, so call this while none is under way for the path.
    const QStringList names = directory.entryList(
        {temporaryNamePattern(target)}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        directory.remove(name);
    }
}

} // namespace quenvarel
