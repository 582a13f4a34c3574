#pragma once

// Private files on disk: directories only the owner can enter, files only the owner can read, and writes
// that a crash can never leave half done. Internal to the security services.

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace quenvarel {

// Creates `path` and any missing parents with mode 700, and sets `path` itself to 700 if it already
// existed. False when `path` is not a directory afterwards.
bool createPrivateDirectory(const QString& path);

// The moments of an atomic write a test can stop at.
enum class AtomicWriteStage {
    created, // the temporary file exists, empty, with its final mode
    written, // the temporary file holds every byte and is on disk; the target is untouched
};
using AtomicWriteObserver = std::function<void(AtomicWriteStage, const QString& temporaryPath)>;

// Replaces the file at `path` with `bytes`. A temporary file in the same directory is created with mode
// 600 before any byte is written, written in full, flushed to disk and renamed over `path`; then the
// directory is flushed so the rename itself survives a power loss. A crash at any moment leaves the old
// file or the new one, never a torn one. Returns a short text saying what failed (no contents, no
// secrets), or nullopt when written; before the rename a failure leaves `path` as it was.
std::optional<QString> writeFileAtomically(const QString& path, QByteArrayView bytes,
                                           const AtomicWriteObserver& observer = {});

// Removes the temporary files of writes to `path` that a crash stopped before their rename.
void removeStaleTemporaries(const QString& path);

} // namespace quenvarel
