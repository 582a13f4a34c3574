/*
 * Instantiates the JSON codecs of the error and data envelopes, and picks one text to show from an
 * error body.
 */
#include "api/envelopes.h"

#include "records/json_decoder.h"
#include "records/json_encoder.h"

namespace quenvarel {

QString preferredErrorText(const ErrorBody& body) {
    if (body.details) {
        for (const auto& [field, messages] : body.details->entries) {
            // A field with an empty list is passed over: given one field with no messages and
            // another with "Too long", the result is "Too long".
            if (!messages.isEmpty()) {
                return messages.first();
            }
        }
    }
    return body.message;
}

} // namespace quenvarel

QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::ErrorEnvelope)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::DataEnvelope<quenvarel::SessionData>)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::DataEnvelope<quenvarel::RevocationData>)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::DataEnvelope<quenvarel::TokenData>)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::DataEnvelope<quenvarel::TodayData>)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::DataEnvelope<quenvarel::TimerMutationData>)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::DataEnvelope<quenvarel::EntryMutationData>)
