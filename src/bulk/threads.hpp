// Work split over threads that a call starts and joins itself.  The rows are
// cut into fixed parts, so which rows a part holds depends only on the row
// count and the number of parts, and every row is computed alone: results
// never depend on the threads.
#pragma once

#include <cstddef>

namespace varnelo::bulk {

// Rows [begin, end) of a call, as part `part` of the parts.
using PartFn = void (*)(const void* context, std::size_t begin, std::size_t end,
                        unsigned part);

// How many parts rows are cut into: at most `threads` (0: one per
// processor), each of at least minRows rows; 1 keeps the call on the caller.
unsigned partsFor(std::size_t rows, std::size_t minRows, unsigned threads);

// Runs every part, part 0 on the calling thread and the others on threads
// of their own; a part whose thread cannot start runs on the caller too.
void runParts(std::size_t rows, unsigned parts, PartFn fn, const void* context);

// A caller's function object as a PartFn.
template <class F>
void runParts(std::size_t rows, unsigned parts, const F& f) {
    runParts(
        rows, parts,
        [](const void* context, std::size_t begin, std::size_t end, unsigned part) {
            (*static_cast<const F*>(context))(begin, end, part);
        },
        &f);
}

}  // namespace varnelo::bulk
