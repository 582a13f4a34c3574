// The body of a session answer as the API client reads it: the `data` envelope of a success, the
// `error` envelope of a failure, and the message shown for that error.

#include "api/envelopes.h"
#include "fuzz_support.h"

using namespace quenvarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = fuzz::bytesOf(data, size);

    if (const auto session = json::decode<DataEnvelope<SessionData>>(body)) {
        fuzz::requireRoundTrip(*session);
        if (const QUrl* account = session->data.links.find(u"account")) {
            fuzz::require(account->isValid() && !account->isRelative(), "a decoded link is an absolute URL");
        }
    }

    if (const auto failure = json::decode<ErrorEnvelope>(body)) {
        fuzz::requireRoundTrip(*failure);
        const ErrorBody& error = failure->error;
        const QString shown = preferredErrorText(error);
        bool fromBody = shown == error.message;
        if (error.details) {
            for (const auto& [field, messages] : error.details->entries) {
                fromBody = fromBody || messages.contains(shown);
            }
        }
        fuzz::require(fromBody, "the error text shown is one the server sent");
    }
    return 0;
}
