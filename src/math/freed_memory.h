// Handing freed memory back to the system between the large steps of a computation.
//
// A large integer that FLINT frees keeps a small head in FLINT's cache of integers, shrunk in place
// at the start of its old block. Counting series to thousands of terms free thousands of such
// numbers, each a few KiB, so a head sits on nearly every freed page, and neither the heap nor the
// system can reuse those pages for the next large product: the process keeps tens of MiB that
// hold nothing. Emptying FLINT's cache (of this thread) and trimming the heap returns them.
#pragma once

namespace tarnix {

// Costs a walk over the heap: call it after steps that freed large numbers, not per operation.
void release_freed_memory();

}  // namespace tarnix
