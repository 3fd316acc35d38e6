// The texts of the error triple.
#include "cbt.h"

namespace {

// The position of a text is its code: cbclose sets concode 18 when close_blks fails, and entry 18
// reads "physically closing file". A line put in the middle shifts the meaning of every code after
// it.
const char* const context_texts[] = {
    "no context set",
    "creating new btree file",
    "opening btree file for read/write",
    "releasing all resources",
    "allocating buffer pool",
    "releasing buffer pool",
    "allocating control record",
    "reading control record",
    "writing control record",
    "making new control record",
    "validating arguments",
    "allocating a new tree",
    "releasing tree structure space",
    "getting item from leaf",
    "positioning to last leaf",
    "positioning to current leaf",
    "positioning to next key",
    "positioning to previous key",
    "physically closing file",
    "getting current key",
    "finding leaf containing key",
    "inserting key into node",
    "making first node in a tree",
    "getting unused or new empty block",
    "getting low path value",
    "deleting from empty tree",
    "deleting from unused block",
    "deleting key from node",
    "shifting keys to right sibling",
    "shifting keys to left sibling",
    "locating sub-tree containing key",
    "locating leaf at end of low path",
    "fixing right sibling pointer",
    "fixing left sibling pointer",
    "moving keys to right sibling",
    "moving keys to left sibling",
    "moving low path key to the right",
    "moving low path key to the left",
    "making new root node",
    "getting block number of right sibling",
    "getting block number of left sibling",
    "get key count from node",
    "re-syncronizing parent and child nodes",
    "swapping key in parent for new key",
    "checking for same parent",
    "checking node space",
    "removing unused keys in parent",
    "joining two nodes",
    "removing root node",
    "flushing btree to disk",
    "positioning to mark in index",
};

// Indexed by errcode, with numbering separate from the contexts: 4 is "buffer pool error" here but
// "allocating buffer pool" above, and cbinit's fail(4, 4) uses both.
const char* const error_texts[] = {
    "no error",
    "cannot create a btree file",
    "cannot open a btree file",
    "no buffer pool",
    "buffer pool error",
    "out of memory",
    "error getting disk block",
    "error getting empty block",
    "error putting disk block",
    "error releasing disk block",
    "error flushing blocks to disk",
    "error closing LRU buffered file",
    "control record parity error",
    "btree block size error",
    "invalid control record pointer",
    "invalid tree pointer",
    "invalid block or index cursor",
    "duplicate key not allowed",
    "duplicate key/item pair",
    "tree has no index entries",
    "node in tree is corrupted",
    "key not found",
    "no mark in index",
};

// Indexed by lib.fcncode. Entries count from 0 across the rows, seven to each of the first three,
// so the 14 set by an insertion finds "cbinsert" at the start of the third row.
const char* const function_texts[] = {
    "no function set", "cbinit",    "cbexit",     "cbclose",   "cbcreate",  "cbflush",  "cbopen",
    "cbhead",          "cbtail",    "cbnext",     "cbprev",    "cbcurr",    "cbkey",    "cbkeylen",
    "cbinsert",        "cbdelete",  "cbmodify",   "cbfind",    "cbfinditem", "cbmark",  "cbfindmark",
    "cbbufcnt",        "cbbufsize", "cbaddbufs",  "cbrmbufs",  "cbdepth",   "cbblksize",
};

// N is deduced from the array itself, so the bound follows the table passed in and no caller has
// to supply a count.
template <std::size_t N>
const char* lookup(const char* const (&table)[N], int16_t code, const char* unknown) {
    // The sign is tested before the cast, which would turn -1 into a huge index. With 23 error
    // texts, code 22 is the last one found and 23 gives the unknown text.
    if (code < 0 || static_cast<std::size_t>(code) >= N) return unknown;
    return table[code];
}

// Adding or dropping a text stops the build until the count here is changed too; two texts swapped
// still pass.
static_assert(sizeof(context_texts) / sizeof(context_texts[0]) == 51);
static_assert(sizeof(error_texts) / sizeof(error_texts[0]) == 23);
static_assert(sizeof(function_texts) / sizeof(function_texts[0]) == 27);

}  // namespace

// The result is never null, which cbprterr relies on when it hands the text straight to fputs.
const char* cbconmsg(int16_t code) { return lookup(context_texts, code, "Unknown cbt context number"); }
const char* cberrmsg(int16_t code) { return lookup(error_texts, code, "Unknown cbt error number"); }
const char* cbfcnmsg(int16_t code) { return lookup(function_texts, code, "Unknown cbt function number"); }
