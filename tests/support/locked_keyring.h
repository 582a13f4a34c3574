#pragma once

// A keyring that cannot be used: its default collection locked, with no prompt able to unlock it in a
// test session. Link PkgConfig::LIBSECRET.

#include <gtest/gtest.h>

// GLib's D-Bus headers name a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace quenvarel::testing {

// Locks the default collection the way a screen lock or the user would.
inline void lockDefaultCollection() {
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

} // namespace quenvarel::testing
