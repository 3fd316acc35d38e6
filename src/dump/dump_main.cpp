// tarvex-dump: reads an index file and checks or shows it.
//
//   tarvex-dump check FILE [--keys text|address]   exit 0 sound, 1 violations, 2 usage
//   tarvex-dump dump FILE [--keys text|address]
//
// Text keys are ordered as the sysop index orders them (letters without
// regard to case); address keys as the node index does (zone, net, node and
// point as signed 16-bit words).
#include <cstdio>
#include <cstring>
#include <string>

#include "bytes.h"
#include "cbcheck.h"
#include "cbt.h"
#include "node.h"
#include "nodex_compare.h"

namespace {

int usage() {
    std::fputs("usage: tarvex-dump check|dump FILE [--keys text|address]\n", stderr);
    return 2;
}

std::string show_key(const unsigned char* key, int len, bool address) {
    std::string s;
    if (address && len % 2 == 0 && len >= 6) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d:%d/%d", le::get16s(key), le::get16s(key + 2), le::get16s(key + 4));
        s = buf;
        for (int i = 6; i < len; i += 2) {
            std::snprintf(buf, sizeof buf, ".%d", le::get16s(key + i));
            s += buf;
        }
        return s;
    }
    s = "\"";
    for (int i = 0; i < len; ++i) {
        unsigned char c = key[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s + "\"";
}

void dump(const cbt::index_image& img, bool address) {
    using namespace cbt;
    std::printf("control block: block_size %d root %d last_block %d first_leaf %d last_leaf %d free_head %d "
                "depth %d parity 0x%04X\n",
                img.block_size, img.root, img.last_block, img.first_leaf, img.last_leaf, img.free_head, img.depth,
                img.parity);
    for (int32_t b = 1; b < img.block_count(); ++b) {
        const unsigned char* n = img.block(b);
        bool leaf = nd_is_leaf(n);
        int count = nd_count(n);
        std::printf("block %d: %s left %d right %d key_count %d key_start %u", b, leaf ? "leaf" : "index",
                    nd_left(n), nd_right(n), count, nd_key_start(n));
        if (!leaf) std::printf(" low_path %d", nd_low_path(n));
        std::printf("\n");
        int esize = leaf ? LEAF_ENTRY : INDEX_ENTRY;
        if (count < 0 || NODE_HEADER + count * esize > img.block_size) continue;
        for (int i = 0; i < count; ++i) {
            int off = e_key_offset(n, i), len = e_key_len(n, i);
            std::printf("  [%d] offset %d len %d item %d", i, off, len, e_item(n, i));
            if (!leaf) std::printf(" subtree %d", e_subtree(n, i));
            if (len >= 0 && off + len <= img.block_size) std::printf(" key %s", show_key(n + off, len, address).c_str());
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) return usage();
    std::string cmd = argv[1];
    bool address = false;
    if (argc == 5) {
        if (std::strcmp(argv[3], "--keys") != 0) return usage();
        if (std::strcmp(argv[4], "address") == 0) address = true;
        else if (std::strcmp(argv[4], "text") != 0) return usage();
    }
    if (cmd != "check" && cmd != "dump") return usage();
    cbt::index_image img;
    std::string error;
    if (!cbt::load_index(argv[2], &img, &error)) {
        std::fprintf(stderr, "tarvex-dump: %s\n", error.c_str());
        return 2;
    }
    key_compare_fn cmp = address ? nodex_compare : cbkeycmp;
    if (cmd == "dump") {
        if (img.block_size < 37) {
            std::fprintf(stderr, "tarvex-dump: block size %d is too small\n", img.block_size);
            return 2;
        }
        dump(img, address);
        return 0;
    }
    auto violations = cbt::check_index(img, cmp);
    for (const auto& v : violations) std::printf("%s\n", v.c_str());
    return violations.empty() ? 0 : 1;
}
