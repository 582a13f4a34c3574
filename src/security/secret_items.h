#pragma once

// Small secrets (the access token, the keys of the encrypted files) as items of the desktop's Secret
// Service, found by two attributes: `service` (always kSecretItemService) and `account` (the item's
// name). There is no other place a secret is ever kept: when the Secret Service cannot be used, the
// operation fails.

#include "records/expected.h"
#include "security/security_error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

namespace quenvarel {

inline constexpr char kSecretItemService[] = "com.quenvarel.ios";

// Blocking forms, usable from any thread: each is a D-Bus round trip that may wait for an unlock prompt,
// so the main thread uses the awaitable forms below.

// The value of the item; absent when no item matches. Every other outcome (no session bus, no Secret
// Service, a locked collection, a refused prompt, any error) is SecurityError::keychain.
Expected<std::optional<QByteArray>, SecurityError> readKeychainData(const QString& account);

// Deletes every matching item, then adds one holding `bytes`; nullopt when stored. On failure the old
// value may already be gone.
std::optional<SecurityError> storeKeychainData(const QByteArray& bytes, const QString& account);

// Deletes every matching item; a missing item or an unusable Secret Service is ignored.
void deleteKeychainItem(const QString& account);

// Awaitable forms: the blocking call runs on a worker thread (one for all secret items, in the order the
// calls were made) while the awaiting thread goes on with its event loop.
QCoro::Task<Expected<std::optional<QByteArray>, SecurityError>> readKeychainDataAsync(QString account);
QCoro::Task<std::optional<SecurityError>> storeKeychainDataAsync(QByteArray bytes, QString account);
QCoro::Task<> deleteKeychainItemAsync(QString account);

} // namespace quenvarel
