/*
 * Instantiates the JSON codecs that the header declares for its session, token and revocation
 * records.
 */
#include "api/account_records.h"

#include "records/json_decoder.h"
#include "records/json_encoder.h"

QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::SessionData)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::TokenData)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::RevocationData)
