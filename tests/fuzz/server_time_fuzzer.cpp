// The server's time text, and the whole-second dates of the records (the same parser with the fraction
// forbidden): whatever parses is written back as text that parses to the same instant.

#include "fuzz_support.h"
#include "records/server_time.h"
#include "records/wire_formats.h"

using namespace quenvarel;

// The text goes to both parsers independently, and text that neither accepts is simply ignored. A
// value that one accepts is written, parsed again and compared with the first result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));

    const auto serverTime = parseServerTime(text);
    if (serverTime) {
        fuzz::require(serverTime->isValid(), "a parsed server time is a valid instant", text);
        const QString written = serverTimeText(*serverTime);
        const auto reread = parseServerTime(written);
        // The reread value is dereferenced just below; a failed check aborts, so an empty optional
        // never gets that far.
        fuzz::require(reread.has_value(), "a parsed server time is written as text that parses", text,
                      written);
        fuzz::require(*reread == *serverTime &&
                          reread->toMSecsSinceEpoch() == serverTime->toMSecsSinceEpoch(),
                      "a written server time parses to the same instant", text, written);
        // The second writing is compared with the first and not with the input, so an input
        // spelled differently from the writer's form still passes.
        fuzz::require(serverTimeText(*reread) == written, "a written server time is written the same again",
                      text, written);
    }

    const auto wholeSecond = parseWholeSecondDate(text);
    // Checked outside both branches: it fails just when both optionals hold a value, and passes
    // when one or neither does.
    fuzz::require(!(serverTime && wholeSecond), "a text has a fraction or has none", text);
    if (wholeSecond) {
        fuzz::require(wholeSecond->isValid(), "a parsed date is a valid instant", text);
        fuzz::require(wholeSecond->time().msec() == 0, "a date without a fraction has whole seconds", text);
        const QString written = wholeSecondUtcText(*wholeSecond);
        const auto reread = parseWholeSecondDate(written);
        fuzz::require(reread.has_value(), "a parsed date is written as text that parses", text, written);
        // The equality compares instants, so the written text may differ from the input.
        fuzz::require(*reread == *wholeSecond, "a written date parses to the same instant", text, written);
    }
    return 0;
}
