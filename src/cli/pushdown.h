#pragma once

#include "collection/match.h"
#include "database/store.h"

namespace tomekit::cli {

// The tests a store can make for a filter before it sends the books (see database::BookQuery):
// every book the filter matches passes them, so the filter run over the books they let through
// shows the same books as over all of them. A word they cannot tell adds no test.
[[nodiscard]] database::BookQuery PushDown(const collection::Matcher& filter);

// Whether the filter may look at a book's tags, readings or loans: false only when each of its
// words (negated ones too) names a field of the books table itself.
[[nodiscard]] bool ReadsLists(const collection::Matcher& filter);

}  // namespace tomekit::cli
