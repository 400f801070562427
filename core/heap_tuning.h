// How the process's heap treats the large blocks a download moves through.
#pragma once

namespace dorvane {

// A download takes its bodies in turn, each several MiB. Left to itself glibc
// maps every such block anew and gives it back to the system when freed (or
// trims the heap under it), so each page of each body is faulted in afresh:
// on a fast link that is more than half the program's CPU time. Once called,
// blocks up to 32 MiB come from the heap, and it keeps up to 64 MiB of freed
// room rather than giving it back. Peak memory stays as it was. Called once,
// at a program's start, before any transfer.
void tune_heap();

}  // namespace dorvane
