#pragma once

// The `data` envelope of every success answer and the `error` envelope of failures.

#include "api/account_records.h"
#include "records/json_codec.h"
#include "records/mutation_records.h"
#include "records/today_records.h"

#include <QStringList>

namespace quenvarel {

template <class T>
struct DataEnvelope {
    T data;
};

template <class T>
constexpr auto jsonFields(std::type_identity<DataEnvelope<T>>) {
    return std::make_tuple(json::field("data", &DataEnvelope<T>::data));
}

struct ErrorBody {
    QString message;
    // Per-field messages: field name -> messages about that field.
    std::optional<json::StringMap<QStringList>> details;

    bool operator==(const ErrorBody&) const = default;
};
QUENVAREL_JSON_RECORD(ErrorBody, message, details)

struct ErrorEnvelope {
    ErrorBody error;
};
QUENVAREL_JSON_RECORD(ErrorEnvelope, error)

// The message to show for an error body: the first text of the first detail that has one, else the
// general message.
QString preferredErrorText(const ErrorBody& body);

} // namespace quenvarel

QUENVAREL_JSON_CODEC_DECLARE(quenvarel::ErrorEnvelope)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::DataEnvelope<quenvarel::SessionData>)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::DataEnvelope<quenvarel::RevocationData>)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::DataEnvelope<quenvarel::TokenData>)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::DataEnvelope<quenvarel::TodayData>)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::DataEnvelope<quenvarel::TimerMutationData>)
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::DataEnvelope<quenvarel::EntryMutationData>)
