// The secret items as a map in memory, in place of the Secret Service: the cache fuzzer loads thousands
// of files a second, and only the store's own handling of the key is under test.

#include "security/secret_items.h"

#include <QHash>
#include <QMutex>

namespace quenvarel {
namespace {

QMutex g_mutex;
QHash<QString, QByteArray> g_items;

} // namespace

Expected<std::optional<QByteArray>, SecurityError> readKeychainData(const QString& account) {
    const QMutexLocker lock(&g_mutex);
    const auto item = g_items.constFind(account);
    return item == g_items.cend() ? std::nullopt : std::optional(*item);
}

std::optional<SecurityError> storeKeychainData(const QByteArray& bytes, const QString& account) {
    const QMutexLocker lock(&g_mutex);
    g_items.insert(account, bytes);
    return std::nullopt;
}

void deleteKeychainItem(const QString& account) {
    const QMutexLocker lock(&g_mutex);
    g_items.remove(account);
}

} // namespace quenvarel
