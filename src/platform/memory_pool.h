#pragma once
// The C library's allocator as the program uses it: one pool of memory for every thread.
//
// The item list's records are made on one thread and replaced and freed on another: an
// import's records on its reading thread, a collected item's on a collection worker, and
// an edit of them (a batch edit of every price) on the window's thread. The allocator
// otherwise gives threads pools of their own (glibc's arenas), and memory freed into one
// serves only the threads of that pool: the window's thread, writing a million edited
// records, takes fresh memory while the list it replaces lies free in the reading thread's
// pool, held resident, so that the process holds the list twice (and more after each
// further edit). In one pool a freed record's memory serves the next record whichever
// thread makes it; the threads of this program allocate little at the same moment (each
// keeps a small cache of its own), so they rarely wait for one another.

namespace tavrilo::platform {

// Called at the program's start, before any thread: every thread started later allocates
// from the one pool.
void use_one_memory_pool();

}  // namespace tavrilo::platform
