#include "indexkeys.h"

#include <cstdio>

#include "bytes.h"
#include "cbt.h"
#include "nodex.h"

namespace tarvex {

void insert_address_key(tree_handle* ndx, const NodeEntry& e, const Addr& a, int32_t record_offset) {
    unsigned char key[8];
    int len = nodex_key(e, a, key);
    if (cbinsert(ndx, key, static_cast<int16_t>(len), record_offset, 0) != 1) {
        cbprterr();
        int16_t point = len == 8 ? le::get16s(key + 6) : 0;
        std::printf("\n Nodex.NDX failure at: %d:%d/%d.%d\n", le::get16s(key), le::get16s(key + 2),
                    le::get16s(key + 4), point);
    }
}

void insert_sysop_key(tree_handle* ndx, const std::string& key, int32_t record_offset) {
    cbinsert(ndx, reinterpret_cast<const unsigned char*>(key.data()), static_cast<int16_t>(key.size()), record_offset,
             0);
}

}  // namespace tarvex
