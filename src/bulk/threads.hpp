// SPDX-License-Identifier: MIT
// Work split over threads that a call starts and joins itself.  Every row
// is computed alone, whichever thread takes it: results never depend on the
// threads.
#pragma once

#include <cstddef>

namespace varnelo::bulk {

// Rows [begin, end) of a call, on worker `part` of the parts: no two run at
// once on the same worker, which may keep working memory of its own.
using PartFn = void (*)(const void* context, std::size_t begin, std::size_t end,
                        unsigned part);

// How many workers share rows: at most `threads` (0: one per processor),
// at least minRows rows for each; 1 keeps the call on the caller.
unsigned partsFor(std::size_t rows, std::size_t minRows, unsigned threads);

// Runs the rows in blocks on `parts` workers, worker 0 the calling thread and
// the others threads of their own, each taking the next block when free.
// Blocks longer than 64 rows are multiples of 64 (but the last), so that
// no two workers write to the same cache line.  Blocks left by a thread
// that cannot start go to the others.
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
