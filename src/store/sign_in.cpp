// Signing in through the browser and signing out.

#include "store/app_store.h"

namespace quenvarel {

QCoro::Task<> AppStore::signIn() {
    co_return;
}

QCoro::Task<> AppStore::signOut() {
    co_return;
}

} // namespace quenvarel
