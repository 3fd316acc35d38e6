#include "indexkeys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "bytes.h"
#include "cbt.h"
#include "lane.h"
#include "nodex.h"

namespace tarvex {

// A refused duplicate leaves the index as it was.  Every other failure of an
// insertion is a block that could not be written (or read back after a
// failed write): the index file is incomplete from then on.
bool refused_duplicate() { return cberrcode() == 17 || cberrcode() == 18; }

void index_write_failed(const char* name, int saved_errno) { index_write_failed(name, saved_errno, cberrcode()); }

void index_write_failed(const char* name, int saved_errno, int16_t lib_code) {
    settle_console();
    std::fflush(stdout);
    std::printf("\rError writing %s: %s\n", name, saved_errno ? std::strerror(saved_errno) : cberrmsg(lib_code));
    std::fflush(stdout);
    std::exit(1);
}

namespace {

// Follows the library's message for a refused address key.
void print_refused_address(const unsigned char* key, int len) {
    int16_t point = len == 8 ? le::get16s(key + 6) : 0;
    std::printf("\n Nodex.NDX failure at: %d:%d/%d.%d\n", le::get16s(key), le::get16s(key + 2), le::get16s(key + 4),
                point);
}

// What cbprterr prints after cbinsert refused a key with error `code`.
void print_refusal(int16_t code) {
    constexpr int16_t kInsertingKeyIntoNode = 21;  // the context of both refusals
    constexpr int16_t kCbinsert = 14;              // the function
    std::printf("context: %s, function: %s\n%s\n", cbconmsg(kInsertingKeyIntoNode), cbfcnmsg(kCbinsert),
                cberrmsg(code));
}

}  // namespace

void insert_address_key(tree_handle* ndx, const NodeEntry& e, const Addr& a, int32_t record_offset, int16_t point) {
    unsigned char key[8];
    int len = nodex_key(e, a, key, point);
    errno = 0;
    if (cbinsert(ndx, key, static_cast<int16_t>(len), record_offset, 0) != 1) {
        if (!refused_duplicate()) index_write_failed("NODEX.NDX", errno);
        cbprterr();
        print_refused_address(key, len);
    }
}

void note_address_key(AddressKeySet& keys, const unsigned char* key, int len, int32_t record_offset) {
    if (int16_t code = keys.insert(key, len, record_offset)) {
        print_refusal(code);
        print_refused_address(key, len);
    }
}

void insert_address_key(IndexProcess& ndx, AddressKeySet& keys, const NodeEntry& e, const Addr& a,
                        int32_t record_offset, int16_t point) {
    unsigned char key[8];
    const int len = nodex_key(e, a, key, point);
    // The helper gets the refused keys too: its index refuses them as this
    // process's would, so the file is the library's whatever the set says,
    // for the price of one look down the tree a refusal.
    ndx.insert(std::string_view(reinterpret_cast<const char*>(key), static_cast<size_t>(len)), record_offset);
    note_address_key(keys, key, len, record_offset);
}

void insert_sysop_key(tree_handle* ndx, const std::string& key, int32_t record_offset) {
    errno = 0;
    if (cbinsert(ndx, reinterpret_cast<const unsigned char*>(key.data()), static_cast<int16_t>(key.size()),
                 record_offset, 0) != 1 &&
        !refused_duplicate())
        index_write_failed("SYSOP.NDX", errno);
}

void append_phone_key(tree_handle* pdx, const std::string& key, int32_t record_offset) {
    errno = 0;
    if (cbappend(pdx, reinterpret_cast<const unsigned char*>(key.data()), static_cast<int16_t>(key.size()),
                 record_offset, 1) != 1)
        index_write_failed("NODEX.PDX", errno);
}

}  // namespace tarvex
