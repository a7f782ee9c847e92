#pragma once

namespace kestrune {

/// Gives the heap's free pages back to the system a second from now, off the calling thread:
/// glibc keeps what a large reply or pull freed in its heaps, and what is freed as the work
/// winds down (its reply, its buffers) would miss a trim made at once. Calls made while one is
/// pending share it. Does nothing where the C library has no such call.
void trimHeapSoon();

} // namespace kestrune
