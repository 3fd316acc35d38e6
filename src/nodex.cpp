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

// Value of every byte: its place in pack_table, 39 for the terminator, 0
// (blank) for anything else.
constexpr std::array<unsigned char, 256> make_pack_values() {
    std::array<unsigned char, 256> v{};
    for (size_t i = 0; i + 1 < sizeof pack_table; ++i)
        v[static_cast<unsigned char>(pack_table[i])] = static_cast<unsigned char>(i);
    v[0] = pack_end_value;
    return v;
}

constexpr std::array<unsigned char, 256> pack_values = make_pack_values();

size_t cut(const std::string& s, size_t max) { return std::min(s.size(), max); }

}  // namespace

int PACK(char* text, unsigned char* out) {
    out[0] = 0;
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');

    int result = 0;
    size_t pos = 0;
    while (text[pos] != 0) {
        unsigned value = 0;
        // Position advances past the terminator too: a short last group
        // takes 39 from the zero bytes that follow the text.
        for (int k = 0; k < 3; ++k)
            value = value * 40 + pack_values[static_cast<unsigned char>(text[pos++])];
        le::put16(out + result, static_cast<uint16_t>(value));
        out[result + 2] = 0;
        result += 2;
    }
    return result;
}

namespace {

constexpr size_t pointer_digits = 8;

size_t padded_pointer_text(size_t names) {
    size_t len = names + pointer_digits;
    return len + (3 - len % 3) % 3;
}

}  // namespace

void encode_nodex_record(const NodeEntry& e, const Addr& a, std::vector<unsigned char>& out,
                         const uint32_t* dtp_offset) {
    const size_t phone_len = cut(e.phone, max_phone);
    const size_t password_len = cut(e.password, max_password);
    const size_t board_len = cut(e.board_name, max_name);
    const size_t sysop_len = cut(e.sysop, max_name);
    const size_t city_len = cut(e.city, max_name);

    // Zero-filled: PACK reads up to two bytes past the text's terminator.
    char text[pack_area_size] = {};
    std::memcpy(text, e.board_name.data(), board_len);
    std::memcpy(text + board_len, e.sysop.data(), sysop_len);
    std::memcpy(text + board_len + sysop_len, e.city.data(), city_len);
    if (dtp_offset) {
        // Blanks, not the end value, complete the last word: readers take
        // whatever follows the 8 digits as padding.
        const size_t names = board_len + sysop_len + city_len;
        static constexpr char hex[] = "0123456789ABCDEF";
        for (size_t i = 0; i < pointer_digits; ++i)
            text[names + i] = hex[(*dtp_offset >> (4 * (pointer_digits - 1 - i))) & 0xF];
        std::memset(text + names + pointer_digits, ' ', padded_pointer_text(names) - names - pointer_digits);
    }
    static_assert(max_pack_text + pointer_digits + 2 + 2 <= pack_area_size, "the pointer text must fit the area");
    unsigned char packed[2 * ((max_pack_text + pointer_digits + 2) / 3) + 1];
    const size_t pack_len = static_cast<size_t>(PACK(text, packed));

    out.assign(fixed_size + phone_len + password_len + pack_len, 0);
    unsigned char* r = out.data();
    le::put16s(r + 0, a.zone);
    le::put16s(r + 2, a.net);
    le::put16s(r + 4, e.node);
    le::put16s(r + 6, e.hub_node);
    le::put16s(r + 8, e.call_cost);
    le::put16s(r + 10, e.msg_fee);
    le::put16(r + 12, e.node_flags);
    r[14] = e.modem_type;
    r[15] = static_cast<unsigned char>(phone_len);
    r[16] = static_cast<unsigned char>(password_len);
    r[17] = static_cast<unsigned char>(board_len);
    r[18] = static_cast<unsigned char>(sysop_len);
    r[19] = static_cast<unsigned char>(city_len);
    r[20] = static_cast<unsigned char>(pack_len);
    // Integer division truncates toward zero, so a negative baud (a field
    // written with a sign) still yields its low 8 bits.
    r[21] = static_cast<unsigned char>((e.baud / 300) & 0xFF);

    unsigned char* p = r + fixed_size;
    std::memcpy(p, e.phone.data(), phone_len);
    p += phone_len;
    std::memcpy(p, e.password.data(), password_len);
    p += password_len;
    std::memcpy(p, packed, pack_len);
}

void write_nodex_record(OutFile& f, const NodeEntry& e, const Addr& a, int32_t& record_offset,
                        const uint32_t* dtp_offset) {
    // The index items are signed 32-bit offsets: a record that starts at
    // 2 GiB or beyond could never be found, and a wrapped item would point
    // at another record.
    if (f.size() >= max_record_start) f.fail("larger than its index can address");
    std::vector<unsigned char> rec;
    encode_nodex_record(e, a, rec, dtp_offset);
    record_offset = static_cast<int32_t>(f.size());
    f.write(rec.data(), rec.size());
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

std::string sysop_key(const std::string& sysop) {
    std::string key;
    const size_t blank = sysop.rfind(' ');
    if (blank == std::string::npos)
        key = sysop;
    else
        key = sysop.substr(blank + 1) + ", " + sysop.substr(0, blank);
    if (key.size() > max_sysop_key) key.resize(max_sysop_key);
    return key;
}

namespace {

// A loop of its own: one set lookup a character made this the dearest step
// of a Version 7+ record.
bool dialable(std::string_view phone) {
    for (char c : phone)
        if ((c < '0' || c > '9') && c != '-') return false;
    return true;
}

}  // namespace

std::string phone_key(const NodeEntry& e) {
    const bool from_list = e.redirected || (!e.phone_overridden && !dialable(e.listed_phone));
    const std::string_view phone =
        from_list ? std::string_view(e.listed_phone) : std::string_view(e.phone).substr(0, max_phone);
    // The dashes of a dialable number go; anything else is kept as it is.
    std::string key(phone.size(), '\0');
    size_t n = 0;
    for (char c : phone) {
        if (c == '-') continue;
        if (c < '0' || c > '9') return std::string(phone);
        key[n++] = c;
    }
    key.resize(n);
    return key;
}

}  // namespace tarvex
