#include "nodexdat.h"

#include <algorithm>
#include <cstdio>

#include "bytes.h"
#include "globals.h"
#include "nodex.h"

namespace dump {

namespace {

constexpr unsigned max_pack_word = 39 * 1600 + 39 * 40 + 39;
constexpr int max_password = 8;

std::string num(long v) { return std::to_string(v); }

// Version 7+: 8 hexadecimal digits right behind the names (upper case, as
// the packing alphabet has no other), then blanks up to a whole word.
bool pointer_behind(const std::string& text, size_t names, uint32_t* offset) {
    if (text.size() < names + 8 || text.size() - names - 8 > 2 || text.size() % 3 != 0) return false;
    const std::string digits = text.substr(names, 8);
    if (digits.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
    if (text.find_first_not_of(' ', names + 8) != std::string::npos) return false;
    *offset = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
    return true;
}

}  // namespace

std::string unpack_text(const unsigned char* p, size_t len, std::vector<std::string>* damage) {
    std::string text;
    bool ended = false;
    if (len % 2 != 0) damage->push_back("packed block of " + num(static_cast<long>(len)) + " bytes, not whole words");
    for (size_t i = 0; i + 1 < len; i += 2) {
        const unsigned v = le::get16(p + i);
        if (v > max_pack_word) {
            damage->push_back("packed word " + num(v) + " at byte " + num(static_cast<long>(i)) +
                              " of the block is above " + num(max_pack_word));
            continue;
        }
        const unsigned c[3] = {v / 1600, v / 40 % 40, v % 40};
        for (unsigned x : c) {
            if (x == static_cast<unsigned>(tarvex::pack_end_value)) {
                ended = true;
            } else if (ended) {
                damage->push_back("characters behind the end of the packed text at byte " +
                                  num(static_cast<long>(i)) + " of the block");
                return text;
            } else {
                text.push_back(tarvex::pack_table[x]);
            }
        }
    }
    return text;
}

bool decode_nodex(const Bytes& file, size_t offset, NodexRecord* out, std::string* why) {
    if (offset > file.size() || file.size() - offset < nodex_fixed_size) {
        *why = num(static_cast<long>(file.size() - std::min(offset, file.size()))) + " bytes at offset " +
               num(static_cast<long>(offset)) + ", less than a record's fixed part of 22";
        return false;
    }
    const unsigned char* r = file.data() + offset;
    NodexRecord& d = *out;
    d = NodexRecord{};
    d.offset = static_cast<int32_t>(offset);
    d.zone = le::get16s(r + 0);
    d.net = le::get16s(r + 2);
    d.node = le::get16s(r + 4);
    d.hub_node = le::get16s(r + 6);
    d.call_cost = le::get16s(r + 8);
    d.msg_fee = le::get16s(r + 10);
    d.node_flags = le::get16(r + 12);
    d.modem_type = r[14];
    const size_t phone_len = r[15];
    d.password_len = r[16];
    d.board_len = r[17];
    d.sysop_len = r[18];
    d.city_len = r[19];
    d.pack_len = r[20];
    d.baud_rate = r[21];
    d.size = nodex_fixed_size + phone_len + static_cast<size_t>(d.password_len) + static_cast<size_t>(d.pack_len);
    if (file.size() - offset < d.size) {
        *why = "record at offset " + num(static_cast<long>(offset)) + " needs " + num(static_cast<long>(d.size)) +
               " bytes, " + num(static_cast<long>(file.size() - offset)) + " are left in the file";
        return false;
    }
    d.phone.assign(r + nodex_fixed_size, r + nodex_fixed_size + phone_len);
    const unsigned char* packed = r + nodex_fixed_size + phone_len + d.password_len;
    const std::string text = unpack_text(packed, static_cast<size_t>(d.pack_len), &d.damage);

    if (d.password_len > max_password)
        d.damage.push_back("password length " + num(d.password_len) + ", more than " + num(max_password));
    const size_t names = static_cast<size_t>(d.board_len + d.sysop_len + d.city_len);
    d.has_pointer = pointer_behind(text, names, &d.dtp_offset);
    const size_t packed_chars = d.has_pointer ? text.size() : names;
    if (!d.has_pointer && names != text.size())
        d.damage.push_back("name lengths " + num(d.board_len) + " + " + num(d.sysop_len) + " + " + num(d.city_len) +
                           " but the packed block holds " + num(static_cast<long>(text.size())) + " characters");
    else if (static_cast<size_t>(d.pack_len) != (packed_chars + 2) / 3 * 2)
        d.damage.push_back("packed block of " + num(d.pack_len) + " bytes for " +
                           num(static_cast<long>(packed_chars)) + " characters");
    auto part = [&](size_t from, size_t len) { return from < text.size() ? text.substr(from, len) : std::string(); };
    d.board = part(0, static_cast<size_t>(d.board_len));
    d.sysop = part(static_cast<size_t>(d.board_len), static_cast<size_t>(d.sysop_len));
    d.city = part(static_cast<size_t>(d.board_len + d.sysop_len), static_cast<size_t>(d.city_len));
    return true;
}

NodexFile walk_nodex(const Bytes& file) {
    NodexFile f;
    size_t pos = 0;
    while (pos < file.size()) {
        NodexRecord r;
        if (!decode_nodex(file, pos, &r, &f.stopped)) break;
        pos += r.size;
        f.records.push_back(std::move(r));
    }
    return f;
}

std::vector<int32_t> record_offsets(const Bytes& file) {
    std::vector<int32_t> out;
    size_t pos = 0;
    while (file.size() - pos >= nodex_fixed_size) {
        const unsigned char* r = file.data() + pos;
        const size_t size = nodex_fixed_size + r[15] + r[16] + r[20];
        if (file.size() - pos < size) break;
        out.push_back(static_cast<int32_t>(pos));
        pos += size;
    }
    return out;
}

const NodexRecord* NodexFile::at(int32_t offset) const {
    auto it = std::lower_bound(records.begin(), records.end(), offset,
                               [](const NodexRecord& r, int32_t o) { return r.offset < o; });
    return it != records.end() && it->offset == offset ? &*it : nullptr;
}

std::vector<std::string> flag_names(uint16_t node_flags, bool brief) {
    static const struct {
        uint16_t bit;
        const char* name;
    } names[] = {{tarvex::NF_ZONE, "zone"}, {tarvex::NF_REGION, "region"}, {tarvex::NF_HOST, "host"},
                 {tarvex::NF_HUB, "hub"},   {tarvex::NF_POINT, "point"},   {tarvex::NF_CM, "continuous mail"}};
    std::vector<std::string> out;
    uint16_t rest = node_flags;
    for (const auto& n : names)
        if (node_flags & n.bit) {
            out.push_back(brief && n.bit == tarvex::NF_CM ? "cm" : n.name);
            rest = static_cast<uint16_t>(rest & ~n.bit);
        }
    for (int b = 0; b < 16; ++b)
        if (rest & (1u << b)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%04X", 1u << b);
            out.push_back(buf);
        }
    return out;
}

}  // namespace dump
