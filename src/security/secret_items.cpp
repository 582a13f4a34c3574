#include "security/secret_items.h"

#include "security/serial_worker.h"

#include <QGlobalStatic>
#include <memory>

// GLib's D-Bus headers name a field "signals", which Qt defines as a keyword. The item-path calls
// (secret-paths.h) are only declared on request.
#pragma push_macro("signals")
#undef signals
#define SECRET_WITH_UNSTABLE 1
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace quenvarel {

namespace {

// Items are matched on `service` and `account` alone (no schema-name attribute), so an item written by
// another tool under the same two attributes is read, and replaced, like one of ours.
const SecretSchema* secretItemSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.quenvarel.SecretItem";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// The name a keyring manager shows for the item.
QByteArray itemLabel(const QString& account) {
    if (account == u"access-token") {
        return "Quenvarel access token";
    }
    if (account == u"cache-key") {
        return "Quenvarel today cache key";
    }
    if (account == u"pending-stop-key") {
        return "Quenvarel pending stop key";
    }
    return "Quenvarel " + account.toUtf8();
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct StrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using Strv = std::unique_ptr<gchar*, StrvFree>;

// The attributes that every operation on the item `account` matches.
AttributesPtr keychainQuery(const QString& account) {
    const QByteArray accountUtf8 = account.toUtf8();
    return AttributesPtr(secret_attributes_build(secretItemSchema(), "service", kSecretItemService, "account",
                                                 accountUtf8.constData(), nullptr));
}

// The error of a failed call; `error` (null when libsecret gave none) is freed here. Its message is
// not kept: it is no text for the user.
SecurityError keychainFailure(GError* error) {
    const qint32 status = error ? error->code : SECRET_ERROR_PROTOCOL;
    g_clear_error(&error);
    return SecurityError::keychain(status);
}

// The process's connection to the Secret Service, with a transfer session for secrets.
Expected<ServicePtr, SecurityError> secretService() {
    GError* error = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service) {
        return Unexpected{keychainFailure(error)};
    }
    return service;
}

Q_GLOBAL_STATIC(SerialWorker, secretItemWorker)

} // namespace

Expected<std::optional<QByteArray>, SecurityError> readKeychainData(const QString& account) {
    auto service = secretService();
    if (!service) {
        return Unexpected{service.error()};
    }
    // Item paths rather than item objects or a plain lookup. A lookup answers "nothing" when the item
    // stays locked (a refused or impossible unlock prompt), which must not pass for a missing item; and
    // an item object made inside a blocking call leaves a little GIO bookkeeping behind each time.
    GError* error = nullptr;
    gchar** unlockedFound = nullptr;
    gchar** lockedFound = nullptr;
    const bool searched = secret_service_search_for_dbus_paths_sync(service->get(), secretItemSchema(),
                                                                    keychainQuery(account).get(), nullptr,
                                                                    &unlockedFound, &lockedFound, &error);
    const Strv unlocked(unlockedFound);
    const Strv locked(lockedFound);
    if (!searched) {
        return Unexpected{keychainFailure(error)};
    }
    Strv unlockedNow;
    const gchar* path = nullptr;
    if (unlocked && unlocked.get()[0]) {
        path = unlocked.get()[0];
    } else if (locked && locked.get()[0]) {
        // May show an unlock prompt; a refused or impossible one leaves the item locked.
        const gchar* wanted[] = {locked.get()[0], nullptr};
        gchar** unlockedByPrompt = nullptr;
        secret_service_unlock_dbus_paths_sync(service->get(), wanted, nullptr, &unlockedByPrompt, &error);
        unlockedNow.reset(unlockedByPrompt);
        if (error) {
            return Unexpected{keychainFailure(error)};
        }
        if (!unlockedNow || !unlockedNow.get()[0]) {
            return Unexpected{SecurityError::keychain(SECRET_ERROR_IS_LOCKED)};
        }
        path = unlockedNow.get()[0];
    } else {
        return std::optional<QByteArray>();
    }

    const ValuePtr value(secret_service_get_secret_for_dbus_path_sync(service->get(), path, nullptr, &error));
    if (error) {
        return Unexpected{keychainFailure(error)};
    }
    if (!value) {
        return std::optional<QByteArray>(); // deleted since the search
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    return std::optional<QByteArray>(QByteArray(data, qsizetype(length)));
}

std::optional<SecurityError> storeKeychainData(const QByteArray& bytes, const QString& account) {
    auto service = secretService();
    if (!service) {
        return service.error();
    }
    const AttributesPtr attributes = keychainQuery(account);
    // Replace, never update: every earlier item goes first (their absence is normal), so exactly one item
    // holds the value afterwards.
    GError* error = nullptr;
    secret_service_clear_sync(service->get(), secretItemSchema(), attributes.get(), nullptr, &error);
    g_clear_error(&error);

    const ValuePtr value(
        secret_value_new(bytes.constData(), gssize(bytes.size()), "application/octet-stream"));
    if (!secret_service_store_sync(service->get(), secretItemSchema(), attributes.get(),
                                   SECRET_COLLECTION_DEFAULT, itemLabel(account).constData(), value.get(),
                                   nullptr, &error)) {
        return keychainFailure(error);
    }
    return std::nullopt;
}

void deleteKeychainItem(const QString& account) {
    auto service = secretService();
    if (!service) {
        return;
    }
    GError* error = nullptr;
    secret_service_clear_sync(service->get(), secretItemSchema(), keychainQuery(account).get(), nullptr,
                              &error);
    g_clear_error(&error);
}

QCoro::Task<Expected<std::optional<QByteArray>, SecurityError>> readKeychainDataAsync(QString account) {
    return awaitResult(
        secretItemWorker->run([account = std::move(account)] { return readKeychainData(account); }));
}

QCoro::Task<std::optional<SecurityError>> storeKeychainDataAsync(QByteArray bytes, QString account) {
    return awaitResult(secretItemWorker->run([bytes = std::move(bytes), account = std::move(account)] {
        return storeKeychainData(bytes, account);
    }));
}

QCoro::Task<> deleteKeychainItemAsync(QString account) {
    return awaitResult(
        secretItemWorker->run([account = std::move(account)] { deleteKeychainItem(account); }));
}

} // namespace quenvarel
