#pragma once

// The keyring as any other program sees it: secret-tool run with an item's two attributes.

#include "security/secret_items.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

namespace quenvarel::testing {

// What a run of secret-tool answered.
struct ToolRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs secret-tool with the item's two attributes (and `extra` ones), as any other program would.
inline ToolRun secretTool(const QStringList& command, const QString& account, const QStringList& extra = {},
                          const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral("secret-tool"),
                  command + QStringList{"service", kSecretItemService, "account", account} + extra);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30'000);
    const bool exited = process.exitStatus() == QProcess::NormalExit;
    return {exited ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// The value another program reads for the item; absent when it finds none.
inline std::optional<QByteArray> secretToolLookup(const QString& account) {
    ToolRun lookup = secretTool({"lookup"}, account);
    return lookup.exitCode == 0 ? std::optional(lookup.output) : std::nullopt;
}

// The labels of every item matching the account, as another program lists them.
inline QStringList secretToolSearch(const QString& account) {
    QStringList labels;
    for (const QByteArray& line : secretTool({"search", "--all"}, account).output.split('\n')) {
        if (line.startsWith('[')) {
            labels.append(QString());
        } else if (line.startsWith("label = ") && !labels.isEmpty()) {
            labels.last() = QString::fromUtf8(line.mid(8));
        }
    }
    return labels;
}

// An item written by another program under the same two attributes (plus `extra`).
inline void secretToolStore(const QString& account, const QByteArray& value, const QStringList& extra = {}) {
    const ToolRun store = secretTool({"store", "--label=Written elsewhere"}, account, extra, value);
    ASSERT_EQ(store.exitCode, 0) << store.errors.constData();
}

inline void secretToolClear(const QString& account) {
    secretTool({"clear"}, account);
}

} // namespace quenvarel::testing
