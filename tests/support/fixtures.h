#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <stdexcept>

namespace quenvarel::testing {

// The bytes of a file under tests/fixtures.
inline QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(QUENVAREL_TEST_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("missing fixture " + name.toStdString());
    }
    return file.readAll();
}

} // namespace quenvarel::testing
