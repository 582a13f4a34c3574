/*
 * Generates the JSON codec of the mutation records in this one unit, so that code using them need
 * not include simdjson or the codec templates.
 */
#include "records/mutation_records.h"

#include "records/json_decoder.h"
#include "records/json_encoder.h"

QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::StartTimerPayload)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::StopTimerPayload)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::NotePayload)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::UpdateEntryPayload)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::TimerMutationData)
QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::EntryMutationData)
