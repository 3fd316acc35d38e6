// Public interface of the B-tree index library.
//
// The library stores keys (byte strings of at most the pool's buffer size
// less 28 bytes) with a 32-bit item each in a file of fixed-size blocks.
// Callers hold only tree handles; every failure is reported by the result
// (-1 or null) and explained by the error triple, which cbprterr prints.
#pragma once

#include <cstdint>

// Orders two keys: -1 when key1 sorts first, 0 when equal, 1 when key2 sorts
// first.  No other result is allowed.
using key_compare_fn = int (*)(const unsigned char* key1, int16_t len1, const unsigned char* key2,
                               int16_t len2);

struct tree_handle;

// Makes the one shared buffer pool: count buffers of size bytes, growing by
// one buffer at a time up to the limit of cbpoollimit.
int cbinit(int16_t count, int16_t size);
// The most bytes of buffers the pool may hold; it grows only when every
// buffer holds a block.  The default, 256 MiB, keeps both index files of any
// real list whole in memory, so that every block is read at most once and
// written at the flush.  0 keeps the pool at the count given to cbinit, the
// least recently used block making room for the next.  The files written are
// the same either way.  Applies to the pool made already and to a later one;
// cbt_reset restores the default.
void cbpoollimit(int32_t max_bytes);
// The limit set by cbpoollimit.
int32_t cbgetpoollimit();
// The buffer size recorded by cbinit, 0 before.
int16_t cbbufsize();
// Creates (truncates) the named index file and opens a tree on it.  A null
// comparison means cbkeycmp.  Null on failure.
tree_handle* cbcreate(const char* name, key_compare_fn cmp, int16_t block_size);
// Adds a key with its item.  dups nonzero lets equal keys with different
// items stand side by side.  1 on success, -1 on failure.
int cbinsert(tree_handle* tree, const unsigned char* key, int16_t key_len, int32_t item, int16_t dups);
// cbinsert for keys that come in ascending order: a pair above every pair
// of the tree that does not fit the last leaf starts a new one, instead of
// taking room from the leaves before it.  Every node but the last of its
// level is then as full as its keys allow.  Any other pair is inserted as
// cbinsert inserts it; either way the tree is complete after each call.
int cbappend(tree_handle* tree, const unsigned char* key, int16_t key_len, int32_t item, int16_t dups);
// Writes every changed block of the tree's file, then its control block.
int cbflush(tree_handle* tree);
// Flushes and closes the tree; the last close of a file closes the file.
int cbclose(tree_handle* tree);
// Prints the error triple on stdout: "context: ..., function: ...\n<error>\n".
void cbprterr();

const char* cbconmsg(int16_t code);
const char* cberrmsg(int16_t code);
const char* cbfcnmsg(int16_t code);

// The default comparison: bytes compared as unsigned numbers after folding
// ASCII a-z to A-Z; a key sorts before every longer key that begins with it.
int cbkeycmp(const unsigned char* key1, int16_t len1, const unsigned char* key2, int16_t len2);

// The error triple: what went wrong, what the library was doing, and the
// entry point last called.
int16_t cberrcode();
int16_t cbconcode();
int16_t cbfcncode();

// Frees everything the library holds (pool, open files, control records,
// tree handles) without writing anything, and clears the error triple, so
// that a test can start from nothing.
void cbt_reset();
