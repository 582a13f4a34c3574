#pragma once

#include <QString>

namespace quenvarel {

// A failure of the secret items or of the encrypted files, with a fixed user-facing text.
class SecurityError {
public:
    enum class Kind { keychain, invalidCiphertext };

    // The secret store could not be used. `status` tells the cause apart for diagnosis only (the code of
    // the failing call); it never reaches the user.
    static SecurityError keychain(qint32 status) { return {Kind::keychain, status}; }
    static SecurityError invalidCiphertext() { return {Kind::invalidCiphertext, 0}; }

    Kind kind() const { return m_kind; }
    // The status of a `keychain` error; 0 otherwise.
    qint32 status() const { return m_status; }
    // The text shown to the user; never includes the status.
    QString description() const;

    bool operator==(const SecurityError&) const = default;

private:
    SecurityError(Kind kind, qint32 status) : m_kind(kind), m_status(status) {}

    Kind m_kind;
    qint32 m_status;
};

} // namespace quenvarel
