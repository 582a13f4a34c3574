/*
 * Turns an error kind into its fixed user text, leaving the status out, so all keychain causes
 * read alike.
 */
#include "security/security_error.h"

namespace quenvarel {

QString SecurityError::description() const {
    switch (m_kind) {
    case Kind::keychain:
        return QStringLiteral("Keychain storage is unavailable.");
    case Kind::invalidCiphertext:
        return QStringLiteral("Secure cached data could not be read.");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace quenvarel
