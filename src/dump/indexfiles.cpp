/*
 * Translates between readable names or addresses and the byte keys of the index files, and
 * measures how full the index blocks are. A typed address or name becomes a key to search with,
 * and a stored key is turned back into text for messages and for comparison with NODEX.DAT. The
 * functions keep no state between calls, and bad input shows in the return value.
 */
#include "indexfiles.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "bytes.h"
#include "node.h"
#include "nodex.h"
#include "nodex_compare.h"

namespace dump {

namespace {

// Only `a` is folded, so `b` must be given in upper case. Both must end together, or a mere prefix
// would match.
bool same_ignoring_case(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return i == a.size() && b[i] == 0;
}

// One signed 16-bit number in text[pos..], moving pos behind it.
bool read_word(const std::string& text, size_t& pos, int16_t* out) {
    const size_t start = pos;
    if (pos < text.size() && text[pos] == '-') ++pos;
    const size_t digits = pos;
    long v = 0;
    // At most six digits are taken, so `v` stays within 999999 and cannot overflow; a seventh
    // digit makes the next test fail, even after leading zeros.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - digits < 6)
        v = v * 10 + (text[pos++] - '0');
    if (pos == digits || (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')) return false;
    // The sign goes on before the range test, so that -32768 is accepted while 32768 is not.
    if (text[start] == '-') v = -v;
    if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max()) return false;
    *out = static_cast<int16_t>(v);
    return true;
}

}  // namespace

key_compare_fn comparison_for(const std::string& file_name) {
    std::string base = file_name;
    const size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    if (same_ignoring_case(base, "NODEX.NDX")) return nodex_compare;
    if (same_ignoring_case(base, "SYSOP.NDX") || same_ignoring_case(base, "NODEX.PDX")) return cbkeycmp;
    return nullptr;
}

bool parse_address(const std::string& text, Bytes* key) {
    int16_t w[4] = {0, 0, 0, 0};
    size_t pos = 0;
    const char seps[] = {':', '/', '.'};
    int words = 0;
    // `words` ends as the index of the last number read: 2 for "1:100/5", giving 6 bytes, and 3
    // for "1:100/5.1", giving 8. "1:100" stops at 1 and is refused below, and a trailing separator
    // fails because no digit follows it.
    for (; words < 4; ++words) {
        if (!read_word(text, pos, &w[words])) return false;
        if (pos == text.size()) break;
        if (words == 3 || text[pos] != seps[words]) return false;
        ++pos;
    }
    if (pos != text.size() || words < 2) return false;
    key->assign(static_cast<size_t>(words + 1) * 2, 0);
    for (int i = 0; i <= words; ++i) le::put16s(key->data() + 2 * i, w[i]);
    return true;
}

std::string address_text(const unsigned char* key, size_t len) {
    char buf[16];
    std::string s;
    if (len % 2 != 0) {
        for (size_t i = 0; i < len; ++i) {
            std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", key[i]);
            s += buf;
        }
        return "bytes " + s;
    }
    const char* seps[] = {"", ":", "/", "."};
    for (size_t i = 0; i < len / 2; ++i) {
        std::snprintf(buf, sizeof buf, "%s%d", i < 4 ? seps[i] : ".", le::get16s(key + 2 * i));
        s += buf;
    }
    return s;
}

std::string sysop_search_key(const std::string& name) {
    if (name.find(',') != std::string::npos) return name;
    return tarvex::sysop_key(name);
}

std::string sysop_name_of_key(const std::string& key) {
    // The last name stands behind the last blank of the name, so it holds
    // no blank: the first ", " of the key is the one the compiler put there.
    const size_t comma = key.find(", ");
    // "SMITH, JOHN" becomes "JOHN SMITH"; a key without ", " is kept in its order.
    std::string name = comma == std::string::npos ? key : key.substr(comma + 2) + " " + key.substr(0, comma);
    return packed_form(name);
}

std::string packed_form(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == 0 || std::string_view(tarvex::pack_table).find(c) == std::string_view::npos) c = ' ';
    }
    return out;
}

IndexStats index_stats(const cbt::index_image& image) {
    using namespace cbt;
    IndexStats s;
    s.bytes = static_cast<int64_t>(image.bytes.size());
    s.depth = image.depth;
    const int bs = image.block_size;
    // Leaves the fill figures at 0 and keeps a zero block size out of the division below.
    if (bs < NODE_HEADER) return s;
    double leaf_sum = 0, index_sum = 0;
    // The minimums start at 100 so that the first node can lower them; after the loop they go back
    // to 0 if no node of that kind was counted.
    s.leaf_fill_min = s.index_fill_min = 100;
    for (int32_t b = 1; b < image.block_count(); ++b) {
        ++s.blocks;
        const unsigned char* n = image.block(b);
        const int count = nd_count(n);
        const int esize = nd_entry_size(n);
        const int start = nd_key_start(n);
        // Entries grow up from the header and key bytes fill the block from `start` to its end, so
        // the two must not overlap. In a block of 1000 bytes with 100 of header and entries and
        // keys from 900 on, the fill is 20 percent.
        if (count < 0 || NODE_HEADER + count * esize > start || start > bs) continue;
        const double fill = 100.0 * (NODE_HEADER + count * esize + (bs - start)) / bs;
        if (nd_is_leaf(n)) {
            ++s.leaves;
            s.keys += count;
            leaf_sum += fill;
            s.leaf_fill_min = std::min(s.leaf_fill_min, fill);
        } else {
            ++s.index_nodes;
            index_sum += fill;
            s.index_fill_min = std::min(s.index_fill_min, fill);
        }
    }
    if (s.leaves) s.leaf_fill_mean = leaf_sum / static_cast<double>(s.leaves);
    else s.leaf_fill_min = 0;
    if (s.index_nodes) s.index_fill_mean = index_sum / static_cast<double>(s.index_nodes);
    else s.index_fill_min = 0;
    return s;
}

}  // namespace dump
