// NODEX.DAT record, little-endian, one after the other with no header:
//
//   offset size field
//    0     2   zone          zone of the position
//    2     2   net           net of the position
//    4     2   node          node number (0 for zone, region, host)
//    6     2   hub_node      hub the entry belongs to, or 0
//    8     2   call_cost
//   10     2   msg_fee
//   12     2   node_flags    0x0008 zone, 0x0004 region, 0x0002 host,
//                            0x0001 hub, 0x0010 continuous mail, 0x1000 point
//   14     1   modem_type    bits 0 to 3: modem-type texts found in the flags
//   15     1   phone_len
//   16     1   password_len  0 to 8
//   17     1   board_len     } where the three names end inside the
//   18     1   sysop_len     } unpacked text of the packed block
//   19     1   city_len      }
//   20     1   pack_len      bytes of the packed block
//   21     1   baud_rate     baud / 300, low 8 bits
//   22     phone_len     phone (the dial string), no terminator
//   ..     password_len  password, no terminator
//   ..     pack_len      board name + sysop + city, upper case, packed three
//                        characters to a word (see PACK)
//
// Version 7+ puts its pointer inside the packed text, where a plain V7
// reader never looks: behind the city come 8 upper-case hexadecimal digits,
// the offset of the record's entry in NODEX.DTP, then blanks up to a whole
// word.  The name lengths do not count them; pack_len does.  Every pointer
// has 8 digits, so a record's size does not depend on its value.
//
// A reader walks the file from record to record by the length fields, so the
// lengths must describe exactly the bytes that follow.

#include "nodex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "bytes.h"

namespace tarvex {

namespace {

constexpr size_t fixed_size = 22;
constexpr size_t max_name = 49;
constexpr size_t max_phone = 49;
constexpr size_t max_password = 8;

using PackValues = std::array<unsigned char, 256>;

// Value of every byte: its place in pack_table, 39 for the terminator, 0
// (blank) for anything else.  With `folded`, a to z take the values of A
// to Z, as they would once upper-cased.
constexpr PackValues make_pack_values(bool folded) {
    PackValues v{};
    for (size_t i = 0; i + 1 < sizeof pack_table; ++i) {
        const auto c = static_cast<unsigned char>(pack_table[i]);
        v[c] = static_cast<unsigned char>(i);
        if (folded && c >= 'A' && c <= 'Z') v[c - 'A' + 'a'] = static_cast<unsigned char>(i);
    }
    v[0] = pack_end_value;
    return v;
}

constexpr PackValues pack_values = make_pack_values(false);
constexpr PackValues folded_pack_values = make_pack_values(true);

// The packing of PACK once the text is upper-cased, by the values `v`.
int pack_groups(const char* text, unsigned char* out, const PackValues& v) {
    int result = 0;
    size_t pos = 0;
    while (text[pos] != 0) {
        unsigned value = 0;
        // Position advances past the terminator too: a short last group
        // takes 39 from the zero bytes that follow the text.
        for (int k = 0; k < 3; ++k) value = value * 40 + v[static_cast<unsigned char>(text[pos++])];
        le::put16(out + result, static_cast<uint16_t>(value));
        result += 2;
    }
    out[result] = 0;
    return result;
}

size_t cut(const std::string& s, size_t max) { return std::min(s.size(), max); }

}  // namespace

int PACK(char* text, unsigned char* out) {
    // Over a known length and without a branch, the compiler upper-cases
    // many bytes a step; names mix cases, so a branch per byte would be
    // mispredicted often.
    const size_t len = std::strlen(text);
    for (size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        text[i] = static_cast<char>(c - (static_cast<unsigned char>(c - 'a') < 26 ? 'a' - 'A' : 0));
    }
    return pack_groups(text, out, pack_values);
}

namespace {

constexpr size_t pointer_digits = 8;

size_t padded_pointer_text(size_t names) {
    size_t len = names + pointer_digits;
    return len + (3 - len % 3) % 3;
}

}  // namespace

void gather_nodex_record(const NodeEntry& e, const Addr& a, NodexParts& p, const uint32_t* dtp_offset) {
    p.zone = a.zone;
    p.net = a.net;
    p.node = e.node;
    p.hub_node = e.hub_node;
    p.call_cost = e.call_cost;
    p.msg_fee = e.msg_fee;
    p.node_flags = e.node_flags;
    p.modem_type = e.modem_type;
    p.baud = e.baud;
    const size_t phone_len = cut(e.phone, max_phone);
    const size_t password_len = cut(e.password, max_password);
    const size_t board_len = cut(e.board_name, max_name);
    const size_t sysop_len = cut(e.sysop, max_name);
    const size_t city_len = cut(e.city, max_name);
    p.phone_len = static_cast<uint8_t>(phone_len);
    p.password_len = static_cast<uint8_t>(password_len);
    p.board_len = static_cast<uint8_t>(board_len);
    p.sysop_len = static_cast<uint8_t>(sysop_len);
    p.city_len = static_cast<uint8_t>(city_len);
    std::memcpy(p.phone_password, e.phone.data(), phone_len);
    std::memcpy(p.phone_password + phone_len, e.password.data(), password_len);

    char* const text = p.text;
    std::memcpy(text, e.board_name.data(), board_len);
    std::memcpy(text + board_len, e.sysop.data(), sysop_len);
    std::memcpy(text + board_len + sysop_len, e.city.data(), city_len);
    size_t text_len = board_len + sysop_len + city_len;
    if (dtp_offset) {
        // Blanks, not the end value, complete the last word: readers take
        // whatever follows the 8 digits as padding.
        const size_t names = text_len;
        static constexpr char hex[] = "0123456789ABCDEF";
        for (size_t i = 0; i < pointer_digits; ++i)
            text[names + i] = hex[(*dtp_offset >> (4 * (pointer_digits - 1 - i))) & 0xF];
        text_len = padded_pointer_text(names);
        std::memset(text + names + pointer_digits, ' ', text_len - names - pointer_digits);
    }
    // PACK reads up to two bytes past the text's terminator.
    std::memset(text + text_len, 0, 3);
    static_assert(max_pack_text + pointer_digits + 2 + 3 <= sizeof p.text, "the pointer text must fit the area");
    p.text_len = static_cast<uint8_t>(text_len);
    p.zero_inside = std::memchr(text, 0, text_len) != nullptr;
}

size_t build_nodex_record(const NodexParts& parts, unsigned char* out) {
    unsigned char* r = out;
    unsigned char* p = r + fixed_size;
    const size_t phone_password = size_t{parts.phone_len} + parts.password_len;
    std::memcpy(p, parts.phone_password, phone_password);
    p += phone_password;
    // PACK writes a zero byte behind the packed words, one more than the
    // record holds: the record buffer leaves room for it.  The text is the
    // parts' own, so it need not be upper-cased: values that fold the case
    // give the same words, as long as no zero byte inside the text ends
    // PACK's upper-casing early (no nodelist name holds one).  PACK
    // upper-cases in place, so that case works on a copy.
    size_t pack_len;
    if (parts.zero_inside) {
        char text[sizeof parts.text];
        std::memcpy(text, parts.text, sizeof text);
        pack_len = static_cast<size_t>(PACK(text, p));
    } else {
        pack_len = static_cast<size_t>(pack_groups(parts.text, p, folded_pack_values));
    }

    le::put16s(r + 0, parts.zone);
    le::put16s(r + 2, parts.net);
    le::put16s(r + 4, parts.node);
    le::put16s(r + 6, parts.hub_node);
    le::put16s(r + 8, parts.call_cost);
    le::put16s(r + 10, parts.msg_fee);
    le::put16(r + 12, parts.node_flags);
    r[14] = parts.modem_type;
    r[15] = parts.phone_len;
    r[16] = parts.password_len;
    r[17] = parts.board_len;
    r[18] = parts.sysop_len;
    r[19] = parts.city_len;
    r[20] = static_cast<unsigned char>(pack_len);
    // Integer division truncates toward zero, so a negative baud (a field
    // written with a sign) still yields its low 8 bits.
    r[21] = static_cast<unsigned char>((parts.baud / 300) & 0xFF);
    return fixed_size + phone_password + pack_len;
}

size_t NodexParts::size() const {
    if (zero_inside) {
        // A zero byte inside a name ends the packing early: rare enough to
        // be worked out by building the record.
        unsigned char rec[nodex_record_area];
        return build_nodex_record(*this, rec);
    }
    return fixed_size + phone_len + password_len + 2 * ((size_t{text_len} + 2) / 3);
}

size_t encode_nodex_record(const NodeEntry& e, const Addr& a, unsigned char* out, const uint32_t* dtp_offset) {
    NodexParts parts;
    gather_nodex_record(e, a, parts, dtp_offset);
    return build_nodex_record(parts, out);
}

void encode_nodex_record(const NodeEntry& e, const Addr& a, std::vector<unsigned char>& out,
                         const uint32_t* dtp_offset) {
    unsigned char rec[nodex_record_area];
    out.assign(rec, rec + encode_nodex_record(e, a, rec, dtp_offset));
}

namespace {

// The index items are signed 32-bit offsets: a record that starts at 2 GiB
// or beyond could never be found, and a wrapped item would point at another
// record.  The record's offset, or null when the file is not open.
unsigned char* start_nodex_record(OutFile& f, int32_t& record_offset) {
    if (f.size() >= max_record_start) f.fail("larger than its index can address");
    record_offset = static_cast<int32_t>(f.size());
    if (!f.is_open()) return nullptr;
    // Built where it is written, in the file's own buffer.
    return reinterpret_cast<unsigned char*>(f.reserve(nodex_record_area));
}

}  // namespace

void write_nodex_record(OutFile& f, const NodeEntry& e, const Addr& a, int32_t& record_offset,
                        const uint32_t* dtp_offset) {
    if (unsigned char* rec = start_nodex_record(f, record_offset))
        f.commit(reinterpret_cast<char*>(rec + encode_nodex_record(e, a, rec, dtp_offset)));
}

void write_nodex_record(OutFile& f, const NodexParts& parts, int32_t& record_offset) {
    if (unsigned char* rec = start_nodex_record(f, record_offset))
        f.commit(reinterpret_cast<char*>(rec + build_nodex_record(parts, rec)));
}

bool host_rule_allows(const Config& cfg, const NodeEntry& e, const Addr& a) {
    if (!cfg.has(F_HOST)) return true;
    if (a.net == cfg.mynet && a.zone == cfg.myzone) return true;
    return e.level >= 1 && e.level <= 3;
}

int nodex_key(const NodeEntry& e, const Addr& a, unsigned char key[8], int16_t point) {
    le::put16s(key + 0, a.zone);
    le::put16s(key + 2, a.net);
    le::put16s(key + 4, e.node);
    le::put16s(key + 6, point);
    return (e.node_flags & NF_POINT) ? 8 : 6;
}

NodeEntry point_under_boss(const NodeEntry& e, int16_t boss) {
    NodeEntry p = e;
    p.node = boss;
    p.hub_node = e.number;
    return p;
}

void sysop_key(std::string_view sysop, std::string& key) {
    const size_t blank = sysop.rfind(' ');
    if (blank == std::string_view::npos) {
        key.assign(sysop.substr(0, max_sysop_key));
        return;
    }
    key.assign(sysop.substr(blank + 1));
    key.append(", ").append(sysop.substr(0, blank));
    if (key.size() > max_sysop_key) key.resize(max_sysop_key);
}

std::string sysop_key(const std::string& sysop) {
    std::string key;
    sysop_key(sysop, key);
    return key;
}

namespace {

// A byte that keeps a phone from being a number: neither a digit nor a
// dash.  Tested without a branch: where the dashes of a number fall is
// anyone's guess.
bool not_of_a_number(char c) { return (static_cast<unsigned char>(c - '0') > 9) & (c != '-'); }

bool dialable(std::string_view phone) {
    bool other = false;
    for (char c : phone) other |= not_of_a_number(c);
    return !other;
}

}  // namespace

void phone_key(const NodeEntry& e, std::string& key) {
    const bool from_list = e.redirected || (!e.phone_overridden && !dialable(e.listed_phone));
    const std::string_view phone =
        from_list ? std::string_view(e.listed_phone) : std::string_view(e.phone).substr(0, max_phone);
    // The dashes of a dialable number go; anything else is kept as it is.
    // The digits go through a pointer of this function's own: written
    // through the string, each byte would have its address read again.
    key.resize(phone.size());
    char* const out = key.data();
    size_t n = 0;
    bool other = false;
    for (char c : phone) {
        out[n] = c;
        n += c != '-';
        other |= not_of_a_number(c);
    }
    if (other) key.assign(phone);
    else key.resize(n);
}

std::string phone_key(const NodeEntry& e) {
    std::string key;
    phone_key(e, key);
    return key;
}

}  // namespace tarvex
