#pragma once

// A fixture over one demo server per test program: the seeded account again before each test, and
// afterwards none of the app's keyring items or encrypted files left for the next test.

#include "demo_server.h"
#include "security/encrypted_file_store.h"
#include "security/secret_items.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace quenvarel::testing {

class DemoServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new DemoServer(); }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override { server().reset(); }

    static DemoServer& server() { return *s_server; }

    // Call after the objects that use them are gone.
    static void removeLocalState() {
        for (const char* account : {"access-token", "cache-key", "pending-stop-key"}) {
            deleteKeychainItem(QString::fromLatin1(account));
        }
        QDir(EncryptedFileStore::directoryPath()).removeRecursively();
    }

    static bool hasSecretItem(const char* account) {
        const auto value = readKeychainData(QString::fromLatin1(account));
        return value && value->has_value();
    }
    static bool hasFile(const char* name) {
        return QFile::exists(EncryptedFileStore::directoryPath() + u'/' + QString::fromLatin1(name));
    }

private:
    static inline DemoServer* s_server = nullptr;
};

} // namespace quenvarel::testing
