#include "records/json_codec.h"

#include "records/json_decoder.h"
#include "records/json_encoder.h"
#include "records/wire_formats.h"

#include <cstring>
#include <memory>

namespace quenvarel::json {

QString snakeCaseKey(QStringView camelCaseName) {
    QString key;
    key.reserve(camelCaseName.size() + 4);
    for (QChar c : camelCaseName) {
        if (c.isUpper()) {
            key.append(u'_');
            key.append(c.toLower());
        } else {
            key.append(c);
        }
    }
    return key;
}

QString camelCaseKey(std::string_view snakeCaseName) {
    const QString name =
        QString::fromUtf8(snakeCaseName.data(), static_cast<qsizetype>(snakeCaseName.size()));
    if (!name.contains(u'_')) {
        return name;
    }
    // Leading and trailing underscores stay; each inner word after the first is capitalised.
    qsizetype first = 0;
    while (first < name.size() && name[first] == u'_') {
        ++first;
    }
    qsizetype last = name.size();
    while (last > first && name[last - 1] == u'_') {
        --last;
    }
    QString key = name.left(first);
    bool firstWord = true;
    for (const auto word : QStringView(name).sliced(first, last - first).split(u'_', Qt::SkipEmptyParts)) {
        if (firstWord) {
            key.append(word);
            firstWord = false;
        } else {
            key.append(word.left(1).toString().toUpper());
            key.append(word.sliced(1).toString().toLower());
        }
    }
    key.append(name.sliced(last));
    return key;
}

namespace detail {

namespace {
// Documents up to this size keep the parser's buffers for the next one: reallocating them costs twice
// the parse itself, and a refresh decodes a snapshot of the same size every few seconds. Only the pages
// a document touched stay resident (about 2.5 times its size). A larger one gives them back.
constexpr std::size_t kRetainedParserCapacity = 16 * 1024 * 1024;

thread_local dom::parser t_parser;
thread_local std::unique_ptr<char[]> t_paddedInput;
thread_local std::size_t t_paddedInputCapacity = 0;

std::optional<QString> stringValue(dom::element value) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const char kHexDigits[] = "0123456789abcdef";

// The bytes of the array's own allocation that follow its data. Not capacity() - size(): capacity()
// counts the whole allocation, and an array trimmed at its front (remove(0, n) only moves the start of
// its data) keeps that room in front. Only data_ptr() tells where the data sits; reading it changes
// nothing.
qsizetype spareBytesAfter(const QByteArray& json) {
    return const_cast<QByteArray&>(json).data_ptr().freeSpaceAtEnd();
}
} // namespace

simdjson::error_code parseDocument(const QByteArray& json, dom::element& root) {
    const auto size = static_cast<std::size_t>(json.size());
    // Raw data and views have no allocation of their own, so they take the copy.
    if (spareBytesAfter(json) >= qsizetype(simdjson::SIMDJSON_PADDING)) {
        return t_parser.parse(json.constData(), size, false).get(root);
    }
    // A fresh allocation per document would fault in every page of it again; this one is reused.
    if (!t_paddedInput || t_paddedInputCapacity < size) {
        t_paddedInput.reset(new char[size + simdjson::SIMDJSON_PADDING]);
        t_paddedInputCapacity = size;
    }
    std::memcpy(t_paddedInput.get(), json.constData(), size);
    std::memset(t_paddedInput.get() + size, 0, simdjson::SIMDJSON_PADDING);
    return t_parser.parse(t_paddedInput.get(), size, false).get(root);
}

void releaseLargeParserBuffers() {
    if (t_parser.capacity() > kRetainedParserCapacity) {
        t_parser = dom::parser{};
    }
    if (t_paddedInputCapacity > kRetainedParserCapacity) {
        t_paddedInput.reset();
        t_paddedInputCapacity = 0;
    }
}

bool decodeValue(dom::element value, QUrl& out) {
    const auto text = stringValue(value);
    if (!text) {
        return false;
    }
    out = QUrl(*text, QUrl::StrictMode);
    return out.isValid() && !out.isRelative();
}

bool decodeValue(dom::element value, QUuid& out) {
    const auto text = stringValue(value);
    const auto uuid = text ? parseCanonicalUuid(*text) : std::nullopt;
    if (!uuid) {
        return false;
    }
    out = *uuid;
    return true;
}

bool decodeValue(dom::element value, QDateTime& out) {
    const auto text = stringValue(value);
    const auto date = text ? parseWholeSecondDate(*text) : std::nullopt;
    if (!date) {
        return false;
    }
    out = *date;
    return true;
}

void writeString(QByteArray& out, std::string_view utf8) {
    out.append('"');
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        out.append(utf8.data() + runStart, static_cast<qsizetype>(i - runStart));
        runStart = i + 1;
        switch (byte) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        default:
            out.append("\\u00");
            out.append(kHexDigits[byte >> 4]);
            out.append(kHexDigits[byte & 0xF]);
        }
    }
    out.append(utf8.data() + runStart, static_cast<qsizetype>(utf8.size() - runStart));
    out.append('"');
}

void writeString(QByteArray& out, QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    writeString(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void writeKey(QByteArray& out, std::string_view key) {
    out.append('"');
    out.append(key.data(), static_cast<qsizetype>(key.size()));
    out.append("\":");
}

void encodeValue(QByteArray& out, const QString& value) {
    writeString(out, value);
}

void encodeValue(QByteArray& out, const QUrl& value) {
    writeString(out, value.toString(QUrl::FullyEncoded));
}

void encodeValue(QByteArray& out, const QUuid& value) {
    writeString(out, upperCaseUuidText(value));
}

void encodeValue(QByteArray& out, const QDateTime& value) {
    writeString(out, wholeSecondUtcText(value));
}

} // namespace detail
} // namespace quenvarel::json
