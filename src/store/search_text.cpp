/*
 * Trims a search text and counts its graphemes, stopping at two, so an emoji made of several code
 * points counts as one.
 */
#include "store/search_text.h"

#include <QTextBoundaryFinder>

namespace quenvarel {

std::optional<QString> searchQueryToSend(const QString& text) {
    const QString trimmed = text.trimmed();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    int characters = 0;
    while (graphemes.toNextBoundary() != -1 && characters < 2) {
        ++characters;
    }
    if (characters < 2) {
        return std::nullopt;
    }
    return trimmed;
}

} // namespace quenvarel
