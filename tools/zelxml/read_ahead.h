// Reading a store's pieces (store_parts.h) on a thread of its own while the
// caller's thread takes them: read runs on a helper thread and hands its
// pieces to a queue; ReadAhead hands them on to parts on the calling thread
// in the same order. Only the caller's thread calls parts, so a builder that
// uses the store's interfaces stays on the thread that made the store.
//
// The queue holds a bounded number of pieces, so memory does not grow with
// the document. When parts stops, read is told to stop at its next piece,
// and what it found after that point (a fault further on) is dropped, so
// the outcome is the one a reading on the caller's thread would have had.
// An exception that read throws is thrown again on the calling thread, at
// the place in the order where it happened.
#pragma once

#include <functional>

#include "store_parts.h"

namespace zelxml_tool {

enum class ReadAheadResult {
  kRead,     // read returned true
  kFailed,   // read returned false after handing on everything that parts took
  kStopped,  // parts stopped the reading
};

ReadAheadResult ReadAhead(const std::function<bool(StoreParts* parts)>& read, StoreParts* parts);

}  // namespace zelxml_tool
