#include "v7plus_check.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "bytes.h"
#include "globals.h"
#include "nodex.h"

namespace dump {

namespace {

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// The name as the packer stores it: upper case, every byte outside the
// alphabet a blank, underscores already blanks.
std::string as_packed(std::string s) {
    for (char& c : s) {
        if (c == '_') c = ' ';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (std::strchr(tarvex::pack_table, c) == nullptr || c == 0) c = ' ';
    }
    return s;
}

// The fields of a nodelist line as the compiler splits them: white space
// removed, cut at commas, each field at most 49 characters.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> f(1);
    for (char c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u == ' ' || (u >= 0x09 && u <= 0x0D)) continue;
        if (c == ',')
            f.emplace_back();
        else if (f.back().size() < 49)
            f.back().push_back(c);
    }
    return f;
}

std::string sysop_of(const std::string& line) {
    auto f = fields(line);
    std::string s = f.size() > 4 ? f[4] : std::string();
    for (char& c : s) {
        if (c == '_') c = ' ';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
}

bool is_point(const NodexRecord& r) { return (r.node_flags & tarvex::NF_POINT) != 0; }

uint64_t address_of(const NodexRecord& r) {
    const uint16_t point = is_point(r) ? static_cast<uint16_t>(r.hub_node) : 0;
    return (uint64_t{static_cast<uint16_t>(r.zone)} << 48) | (uint64_t{static_cast<uint16_t>(r.net)} << 32) |
           (uint64_t{static_cast<uint16_t>(r.node)} << 16) | point;
}

std::string where(const NodexRecord& r) {
    std::string s = "record at offset " + std::to_string(r.offset) + " (" + std::to_string(r.zone) + ":" +
                    std::to_string(r.net) + "/" + std::to_string(r.node);
    if (is_point(r)) s += "." + std::to_string(r.hub_node);
    return s + ")";
}

class SetChecker {
public:
    SetChecker(const NodexFile& dat, const Bytes& dtp, std::vector<std::string>& problems)
        : dat_(dat), records_(dat.records), dtp_(dtp), problems_(problems) {}

    void run(V7PlusSummary* summary);

private:
    // The record a link names, or -1 (with a problem) when it names none.
    long target(uint32_t link, const std::string& from);
    void entries();
    void hierarchy();
    void rings(bool phone);

    const NodexFile& dat_;
    const std::vector<NodexRecord>& records_;
    const Bytes& dtp_;
    std::vector<std::string>& problems_;
    std::vector<DtpEntry> entries_;
    std::vector<bool> ok_;  // the record has an entry
    V7PlusSummary sum_;
};

long SetChecker::target(uint32_t link, const std::string& from) {
    const NodexRecord* r = link <= INT32_MAX ? dat_.at(static_cast<int32_t>(link)) : nullptr;
    if (!r) {
        problems_.push_back(from + ": link " + hex(link) + " is no record start");
        return -1;
    }
    return r - records_.data();
}

void SetChecker::entries() {
    entries_.resize(records_.size());
    ok_.assign(records_.size(), false);
    uint32_t expected = 11;
    for (size_t i = 0; i < records_.size(); ++i) {
        const NodexRecord& r = records_[i];
        if (!r.has_pointer) {
            problems_.push_back(where(r) + ": no pointer behind the names");
            continue;
        }
        std::string problem;
        if (!read_dtp_entry(dtp_, r.dtp_offset, is_point(r), &entries_[i], &problem)) {
            problems_.push_back(where(r) + ": pointer " + hex(r.dtp_offset) + ": " + problem);
            continue;
        }
        ok_[i] = true;
        if (r.dtp_offset != expected)
            problems_.push_back(where(r) + ": entry at " + hex(r.dtp_offset) + ", the previous one ends at " +
                                hex(expected));
        expected = r.dtp_offset + entries_[i].size;
        const std::string& line = entries_[i].line;
        auto f = fields(line);
        auto name = [&](size_t k) { return f.size() > k ? as_packed(f[k]) : std::string(); };
        if (name(2) != r.board || name(3) != r.city || name(4) != r.sysop)
            problems_.push_back(where(r) + ": its entry holds another system's line: " + line);
    }
    if (expected != dtp_.size() && problems_.empty())
        problems_.push_back(std::to_string(dtp_.size() - expected) + " bytes behind the last entry");
}

void SetChecker::hierarchy() {
    std::vector<int> seen(records_.size(), 0);
    struct List {
        uint32_t first;
        uint16_t count;
        std::string owner;
    };
    std::vector<List> todo = {{le::get32(dtp_.data() + 7), le::get16(dtp_.data() + 5), "the top"}};
    sum_.top = le::get16(dtp_.data() + 5);
    while (!todo.empty()) {
        List l = todo.back();
        todo.pop_back();
        size_t n = 0;
        for (uint32_t link = l.first; link != dtp_none;) {
            long i = target(link, "list of " + l.owner);
            if (i < 0) break;
            if (++seen[i] > 1) {
                problems_.push_back(where(records_[i]) + ": reached again from " + l.owner);
                break;
            }
            ++n;
            if (!ok_[i]) break;
            const DtpEntry& e = entries_[i];
            if (e.has_downs) todo.push_back({e.first_down, e.ndowns, where(records_[i])});
            link = e.next_down;
        }
        if (n != l.count && !(l.count == 0xFFFF && n > 0xFFFF))
            problems_.push_back("list of " + l.owner + ": " + std::to_string(n) + " members, ndowns says " +
                                std::to_string(l.count));
    }
    for (size_t i = 0; i < records_.size(); ++i)
        if (ok_[i] && seen[i] == 0) problems_.push_back(where(records_[i]) + ": not reached from the top");
}

void SetChecker::rings(bool phone) {
    const char* kind = phone ? "phone" : "sysop";
    std::vector<bool> done(records_.size(), false);
    std::map<std::string, size_t> sysops;  // sysop -> systems with it
    if (!phone)
        for (size_t i = 0; i < records_.size(); ++i)
            if (ok_[i]) ++sysops[sysop_of(entries_[i].line)];
    for (size_t s = 0; s < records_.size(); ++s) {
        if (!ok_[s] || done[s]) continue;
        const DtpEntry& e = entries_[s];
        const uint32_t next = phone ? e.phone_next : e.sysop_next;
        const uint8_t pos = phone ? e.phone_pos : e.sysop_pos;
        if (next == dtp_none) {
            if (pos != 0xFF) problems_.push_back(where(records_[s]) + ": alone in its " + kind + " ring at " + hex(pos));
            if (!phone && sysops[sysop_of(e.line)] != 1)
                problems_.push_back(where(records_[s]) + ": its sysop runs other systems, but it has no ring");
            continue;
        }
        std::vector<size_t> ring = {s};
        done[s] = true;
        bool broken = false;
        for (size_t i = s;;) {
            const uint32_t link = phone ? entries_[i].phone_next : entries_[i].sysop_next;
            long j = link == dtp_none ? -1 : target(link, where(records_[i]) + " " + kind + " ring");
            if (j < 0 || !ok_[j]) {
                problems_.push_back(where(records_[s]) + ": its " + kind + " ring does not close");
                broken = true;
                break;
            }
            if (static_cast<size_t>(j) == s) break;
            if (done[j]) {
                problems_.push_back(where(records_[j]) + ": in two " + kind + " rings");
                broken = true;
                break;
            }
            done[j] = true;
            ring.push_back(static_cast<size_t>(j));
            i = static_cast<size_t>(j);
        }
        if (broken) continue;
        phone ? ++sum_.phone_rings : ++sum_.sysop_rings;
        // From its lowest address the ring runs in address order, numbered
        // from 0 mod 256.
        size_t low = 0;
        for (size_t k = 1; k < ring.size(); ++k)
            if (address_of(records_[ring[k]]) < address_of(records_[ring[low]])) low = k;
        for (size_t k = 0; k < ring.size(); ++k) {
            const size_t i = ring[(low + k) % ring.size()];
            const uint8_t p = phone ? entries_[i].phone_pos : entries_[i].sysop_pos;
            if (p != k % 256)
                problems_.push_back(where(records_[i]) + ": " + kind + " position " + std::to_string(p) +
                                    ", its place in the ring is " + std::to_string(k));
            if (k > 0 && address_of(records_[i]) < address_of(records_[ring[(low + k - 1) % ring.size()]]))
                problems_.push_back(where(records_[i]) + ": " + kind + " ring out of address order");
            if (!phone && sysop_of(entries_[i].line) != sysop_of(entries_[s].line))
                problems_.push_back(where(records_[i]) + ": in the sysop ring of another sysop");
        }
        if (!phone && ring.size() != sysops[sysop_of(e.line)])
            problems_.push_back(where(records_[s]) + ": sysop ring of " + std::to_string(ring.size()) +
                                " systems; the sysop runs " + std::to_string(sysops[sysop_of(e.line)]));
    }
}

void SetChecker::run(V7PlusSummary* summary) {
    if (!dtp_header_sound(dtp_)) {
        problems_.push_back(dtp_header_rule);
        if (dtp_.size() < 11) return;
    }
    entries();
    hierarchy();
    rings(false);
    rings(true);
    sum_.entries = static_cast<int64_t>(records_.size());
    if (summary) *summary = sum_;
}

}  // namespace

bool dtp_header_sound(const Bytes& dtp) {
    static const unsigned char revision0[] = {0x05, 0x00, 0x00, 0x12, 0x06};
    return dtp.size() >= 11 && std::equal(revision0, revision0 + 5, dtp.begin());
}

bool read_dtp_entry(const Bytes& dtp, uint32_t offset, bool point, DtpEntry* entry, std::string* why) {
    DtpEntry& out = *entry;
    std::string& problem = *why;
    const size_t fixed = 18 + (point ? 0 : 6);
    if (offset > dtp.size() || dtp.size() - offset < fixed + 2) {
        problem = "past the end of NODEX.DTP";
        return false;
    }
    const unsigned char* e = dtp.data() + offset;
    out.region = le::get16(e);
    out.hub = le::get16(e + 2);
    out.sysop_next = le::get32(e + 4);
    out.phone_next = le::get32(e + 8);
    out.next_down = le::get32(e + 12);
    out.sysop_pos = e[16];
    out.phone_pos = e[17];
    out.has_downs = !point;
    if (!point) {
        out.ndowns = le::get16(e + 18);
        out.first_down = le::get32(e + 20);
    }
    const uint16_t raw = le::get16(e + fixed);
    if (raw < 1 || raw > 1023) {
        problem = "line size " + std::to_string(raw) + ", readers take 1 to 1023";
        return false;
    }
    if (dtp.size() - offset - fixed - 2 < raw) {
        problem = "its line runs past the end of NODEX.DTP";
        return false;
    }
    const char* line = reinterpret_cast<const char*>(dtp.data()) + offset + fixed + 2;
    if (line[raw - 1] != '\0') {
        problem = "its line has no terminating zero";
        return false;
    }
    out.line.assign(line, raw - 1);
    if (out.line.find('\0') != std::string::npos) {
        problem = "a zero byte inside its line";
        return false;
    }
    if (!point && out.ndowns == 0 && out.first_down != dtp_none) {
        problem = "no downlinks, but a first one";
        return false;
    }
    out.size = static_cast<uint32_t>(fixed + 2 + raw);
    return true;
}

std::vector<std::string> check_v7plus(const NodexFile& dat, const Bytes& dtp, V7PlusSummary* summary) {
    std::vector<std::string> problems;
    SetChecker(dat, dtp, problems).run(summary);
    return problems;
}

uint32_t uplink_of(const NodexFile& dat, const Bytes& dtp, int32_t offset) {
    std::string problem;
    for (const NodexRecord& r : dat.records) {
        DtpEntry e;
        if (!r.has_pointer || is_point(r) || !read_dtp_entry(dtp, r.dtp_offset, false, &e, &problem)) continue;
        // A damaged list may loop: no list is longer than the file has records.
        size_t steps = 0;
        for (uint32_t link = e.first_down; link != dtp_none && steps++ < dat.records.size();) {
            if (link == static_cast<uint32_t>(offset)) return static_cast<uint32_t>(r.offset);
            const NodexRecord* next = link <= INT32_MAX ? dat.at(static_cast<int32_t>(link)) : nullptr;
            DtpEntry n;
            if (!next || !next->has_pointer || !read_dtp_entry(dtp, next->dtp_offset, is_point(*next), &n, &problem))
                break;
            link = n.next_down;
        }
    }
    return dtp_none;
}

}  // namespace dump
