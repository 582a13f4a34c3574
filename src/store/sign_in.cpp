// Signing in through the browser and signing out.

#include "api/account_records.h"
#include "security/secret_items.h"
#include "store/app_store.h"
#include "store/endpoints.h"

namespace quenvarel {
namespace {

bool isSuperseded(const WebAuthenticationError& error) {
    const SignInSessionError* sessionError = error.sessionError();
    return sessionError && sessionError->kind() == SignInSessionError::Kind::superseded;
}

} // namespace

QCoro::Task<> AppStore::signIn() {
    setPhase(Phase::loading);
    // A sign-in is itself the change of account, so only the store's end stops it; a newer sign-in
    // takes over its browser wait instead.
    const RequestScope scope = accountScope();
    const QUuid deviceID = deviceIdentifier();
    const QString label = co_await deviceLabel();
    if (!scope.storeAlive()) {
        co_return;
    }

    auto token = co_await m_webAuthentication.authenticate(m_baseURL, deviceID, label);
    if (!scope.storeAlive()) {
        co_return;
    }
    if (!token) {
        // A newer sign-in took over this one's browser wait: the phase and the alert are its own.
        if (isSuperseded(token.error())) {
            co_return;
        }
        setPhase(Phase::signedOut);
        setAlertMessage(token.error().description());
        co_return;
    }

    const auto failure = co_await storeKeychainDataAsync(token->toUtf8(), kAccessTokenAccount);
    if (!scope.storeAlive()) {
        co_return;
    }
    if (failure) {
        // A token that cannot be kept is not used either.
        setPhase(Phase::signedOut);
        setAlertMessage(failure->description());
        co_return;
    }
    setToken(std::move(*token));
    co_await bootstrap();
}

QCoro::Task<> AppStore::signOut() {
    if (m_network->isOnline() && m_token) {
        const RequestScope scope = accountScope();
        // Whatever the answer, even none, the account is forgotten here all the same.
        co_await api().request<RevocationData>(kSessionEndpoint, "DELETE");
        // Unless it is already gone: a sign-in that finished meanwhile is not undone.
        if (!scope.sameAccount()) {
            co_return;
        }
    }
    co_await resetToSignedOut();
}

void AppStore::cancelSignIn() {
    m_webAuthentication.cancel();
}

} // namespace quenvarel
