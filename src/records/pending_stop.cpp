/*
 * Generates the JSON codec of the queued stop record here.
 */
#include "records/pending_stop.h"

#include "records/json_decoder.h"
#include "records/json_encoder.h"

QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::PendingStop)
