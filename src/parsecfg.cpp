#include "parsecfg.h"

#include <cstdio>
#include <cstring>

#include "linereader.h"
#include "misc.h"

namespace tarvex {

namespace {

// A configuration line keeps its first 126 characters, line feed included,
// like the original 127-byte line buffer.
constexpr size_t kConfigPiece = 126;
// Configuration files open at once, the main one included; a deeper include
// is treated like a file that cannot be opened.
constexpr int kMaxIncludeDepth = 16;
// Configuration files read in one run.  A file that includes itself more
// than once would otherwise be read an exponential number of times before
// the nesting limit stops it.
constexpr int kMaxConfigFiles = 256;
// Width limits of the override texts.
constexpr size_t kPhoneMax = 29, kPasswordMax = 28, kRuleTextMax = 29, kCountryMax = 9, kModemMax = 9;

std::string cut(std::string s, size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// Takes the argument of update, include, mylist and pvtlist: the first
// character behind the verb is passed over whatever it is, then blanks and
// tabs, then one word up to the next white space.  Nothing behind the verb
// gives an empty word.
std::string word_after_separator(const char* p) {
    if (!*p) return {};
    p = skip(p + 1);
    std::string w;
    while (*p && !is_white(static_cast<unsigned char>(*p))) w.push_back(*p++);
    return w;
}

// The characters up to the next '/' or white space; p is left on the stop.
std::string take_until_slash(const char*& p) {
    std::string s;
    while (*p && *p != '/' && !is_white(static_cast<unsigned char>(*p))) s.push_back(*p++);
    return s;
}

std::string take_until_white(const char*& p) {
    std::string s;
    while (*p && !is_white(static_cast<unsigned char>(*p))) s.push_back(*p++);
    return s;
}

// Reads "zone:net/node" followed by `rest`, or else "net/node" followed by
// `rest` with the zone taken from myzone.  Returns false when neither form
// yields all its values.
template <typename ReadRest>
bool read_full_or_short(const char* text, int16_t myzone, int16_t& zone, int16_t& net, int16_t& node,
                        ReadRest read_rest) {
    const char* p = text;
    if (scan_int(p, zone) && *p == ':') {
        ++p;
        if (scan_int(p, net) && *p == '/') {
            ++p;
            if (scan_int(p, node) && read_rest(p)) return true;
        }
    }
    zone = myzone;
    p = text;
    if (scan_int(p, net) && *p == '/') {
        ++p;
        if (scan_int(p, node) && read_rest(p)) return true;
    }
    return false;
}

class ConfigReader {
public:
    ConfigReader(Config& cfg, LineReader& in, const std::string& name) : cfg_(cfg), in_(in), name_(name) {}
    void run();

private:
    bool next_line(std::string& line);
    void statement(const char* verb_pos);
    void own_address(const char* p);
    void phone(const char* p);
    void password(const char* p);
    void cm(const char* p);
    void baud(const char* p);
    void modem(const char* p);
    void dial_block(const char* header);
    void cost_block(const char* header);

    Config& cfg_;
    LineReader& in_;
    const std::string& name_;  // upper-cased name of this file
};

bool only_white(const char* p) {
    while (is_white(static_cast<unsigned char>(*p))) ++p;
    return *p == 0;
}

void cut_comment(std::string& line) {
    size_t semi = line.find(';');
    if (semi != std::string::npos) line.resize(semi);
}

// Only the first piece of an over-long line is read: the rest of a long
// comment must never be taken as a statement (an include or update) of its own.
bool ConfigReader::next_line(std::string& line) {
    if (!in_.next(line, kConfigPiece)) return false;
    if (in_.was_cut())
        warn("Warning: %s line %ld is longer than %zu characters; the rest of it is skipped\n", name_.c_str(),
             in_.line_number(), kConfigPiece);
    return true;
}

void ConfigReader::run() {
    std::string line;
    while (next_line(line)) {
        cut_comment(line);
        if (line.size() <= 2) continue;
        statement(skip(line.c_str()));
    }
}

enum class Verb {
    MatrixPrn, FidoPrn, MatrixTxt, FidoTxt, Gated, Host, Version7, Version6, Version5, Update, Include,
    Comments, Ozone, Report, Nodash, Nodelist, Userlist, Interlist, Node, Country, Mylist, Pvtlist,
    Maxbaud, Phone, Password, Cm, Baud, Dial, Cost, Modem, Points4d, Lowernames, Diffupdate, V7plus, Ipnodes,
};

struct VerbEntry {
    const char* letters;
    Verb verb;
};

// Tried in this order; a verb matches when the text begins with its letters.
// The order matters where one verb begins another (nodash and nodelist
// before node).
constexpr VerbEntry kVerbs[] = {
    {"matrixprn", Verb::MatrixPrn}, {"fidoprn", Verb::FidoPrn},     {"matrixtxt", Verb::MatrixTxt},
    {"fidotxt", Verb::FidoTxt},     {"gated", Verb::Gated},         {"host", Verb::Host},
    {"version7", Verb::Version7},   {"version6", Verb::Version6},   {"version5", Verb::Version5},
    {"update", Verb::Update},       {"include", Verb::Include},     {"comments", Verb::Comments},
    {"ozone", Verb::Ozone},         {"report", Verb::Report},       {"nodash", Verb::Nodash},
    {"nodelist", Verb::Nodelist},   {"userlist", Verb::Userlist},   {"interlist", Verb::Interlist},
    {"node", Verb::Node},           {"country", Verb::Country},     {"mylist", Verb::Mylist},
    {"pvtlist", Verb::Pvtlist},     {"maxbaud", Verb::Maxbaud},     {"phone", Verb::Phone},
    {"password", Verb::Password},   {"cm", Verb::Cm},               {"baud", Verb::Baud},
    {"dial", Verb::Dial},           {"cost", Verb::Cost},           {"modem", Verb::Modem},
    {"points4d", Verb::Points4d},   {"lowernames", Verb::Lowernames},
    {"diffupdate", Verb::Diffupdate},
    {"v7plus", Verb::V7plus},
    {"ipnodes", Verb::Ipnodes},
};

void ConfigReader::statement(const char* verb_pos) {
    const VerbEntry* hit = nullptr;
    size_t n = 0;
    for (const auto& v : kVerbs) {
        n = std::strlen(v.letters);
        if (prefix_equal_nocase(verb_pos, v.letters, n)) {
            hit = &v;
            break;
        }
    }
    if (!hit) {
        std::printf("Unknown verb in line:\n%s", verb_pos);
        return;
    }
    const char* arg = verb_pos + n;
    switch (hit->verb) {
    case Verb::MatrixPrn:
    case Verb::FidoPrn: cfg_.flags |= F_MATRIXPRN; break;
    case Verb::MatrixTxt:
    case Verb::FidoTxt: cfg_.flags |= F_MATRIXTXT; break;
    case Verb::Gated: cfg_.flags |= F_GATED; break;
    case Verb::Host: cfg_.flags |= F_HOST; break;
    case Verb::Version7: cfg_.flags |= F_VERSION7; break;
    case Verb::Version6: cfg_.flags |= F_VERSION6; break;
    case Verb::Version5: cfg_.flags |= F_VERSION5; break;
    case Verb::Update:
        cfg_.updparm = word_after_separator(arg);
        cfg_.flags |= F_UPDATE;
        break;
    case Verb::Include: {
        std::string name = word_after_separator(arg);
        parse_config(cfg_, name, nullptr, nullptr);
        std::printf("Continuing Processing on File '%s'\n", name_.c_str());
        break;
    }
    case Verb::Comments: cfg_.flags |= F_COMMENTS; break;
    case Verb::Ozone: cfg_.flags |= F_OZONE; break;
    case Verb::Report: cfg_.flags |= F_REPORT; break;
    case Verb::Nodash: cfg_.flags |= F_NODASH; break;
    case Verb::Nodelist: cfg_.flags |= F_NODELIST; break;
    case Verb::Userlist: cfg_.flags |= F_USERLIST; break;
    case Verb::Interlist: cfg_.flags |= F_INTERLIST; break;
    case Verb::Node: own_address(arg); break;
    case Verb::Country: {
        std::string word;
        if (scan_word(arg, word)) cfg_.cntry = cut(word, kCountryMax);
        break;
    }
    case Verb::Mylist: cfg_.files.push_back({word_after_separator(arg), 0}); break;
    case Verb::Pvtlist: cfg_.files.push_back({word_after_separator(arg), 1}); break;
    case Verb::Maxbaud: cfg_.maxbaud = atoi32(arg); break;
    case Verb::Phone: phone(arg); break;
    case Verb::Password: password(arg); break;
    case Verb::Cm: cm(arg); break;
    case Verb::Baud: baud(arg); break;
    case Verb::Dial: dial_block(arg); break;
    case Verb::Cost: cost_block(arg); break;
    case Verb::Modem: modem(arg); break;
    case Verb::Points4d: cfg_.points4d = true; break;
    case Verb::Lowernames: cfg_.lowernames = true; break;
    case Verb::Diffupdate: cfg_.diffupdate = true; break;
    case Verb::V7plus:
        // Version 7+ readers address points as zone:net/boss.point.
        cfg_.v7plus = cfg_.points4d = true;
        break;
    case Verb::Ipnodes: cfg_.ipnodes = true; break;
    }
}

// "zone:net/node", else the zone becomes unknown and "net/node" is read.
// Values a read does not reach keep what they held.
void ConfigReader::own_address(const char* text) {
    const char* p = text;
    int read = 0;
    if (scan_int(p, cfg_.myzone)) {
        ++read;
        if (*p == ':') {
            ++p;
            if (scan_int(p, cfg_.mynet)) {
                ++read;
                if (*p == '/') {
                    ++p;
                    if (scan_int(p, cfg_.mynode)) ++read;
                }
            }
        }
    }
    if (read == 3) return;
    cfg_.myzone = -1;
    p = text;
    if (scan_int(p, cfg_.mynet) && *p == '/') {
        ++p;
        scan_int(p, cfg_.mynode);
    }
}

void ConfigReader::phone(const char* text) {
    PhoneOverride r{};
    std::string number;
    if (read_full_or_short(text, cfg_.myzone, r.zone, r.net, r.node,
                           [&](const char*& p) { return scan_word(p, number); })) {
        r.number = cut(number, kPhoneMax);
        cfg_.ph.push_back(r);
    }
}

void ConfigReader::password(const char* text) {
    PasswordOverride r{};
    std::string pw;
    if (read_full_or_short(text, cfg_.myzone, r.zone, r.net, r.node,
                           [&](const char*& p) { return scan_word(p, pw); })) {
        r.password = cut(pw, kPasswordMax);
        lower_in_place(r.password);
        cfg_.pw.push_back(r);
    }
}

void ConfigReader::cm(const char* text) {
    CmOverride r{};
    if (get_addr(text, cfg_.myzone, cfg_.mynet, r.zone, r.net, r.node)) cfg_.cm.push_back(r);
}

void ConfigReader::baud(const char* text) {
    BaudOverride r{};
    if (read_full_or_short(text, cfg_.myzone, r.zone, r.net, r.node,
                           [&](const char*& p) { return scan_int32(p, r.baud); })) {
        cfg_.bd.push_back(r);
    }
}

void ConfigReader::modem(const char* text) {
    const char* p = text;
    int16_t slot = 0;
    std::string word;
    if (!scan_int(p, slot) || !scan_word(p, word)) return;
    if (slot < 1 || slot > 4) return;
    cfg_.mdm_string[static_cast<size_t>(slot - 1)] = cut(word, kModemMax);
}

// A dial block: rule lines up to an "end" line (indented or not).  The
// header's dialling texts are taken apart only when the block ends, and the
// own-country rule is linked behind the block's rules.
void ConfigReader::dial_block(const char* header_text) {
    std::string header = cut(header_text, 127);
    std::string line;
    while (next_line(line)) {
        cut_comment(line);
        const char* p = skip(line.c_str());
        if (prefix_equal_nocase(p, "end", 3)) break;
        if (only_white(p)) continue;
        DialRule r;
        r.match = cut(take_until_white(p), kRuleTextMax);
        while (is_white(static_cast<unsigned char>(*p))) ++p;
        r.prefix = cut(take_until_slash(p), kRuleTextMax);
        if (*p == '/') {
            ++p;
            r.suffix = cut(take_until_white(p), kRuleTextMax);
        }
        r.match_len = static_cast<int16_t>(r.match.size());
        cfg_.dl.push_back(std::move(r));
    }

    const char* p = skip(header.c_str());
    std::string dom_prefix = take_until_slash(p);
    std::string dom_suffix;
    if (*p == '/') {
        ++p;
        dom_suffix = take_until_white(p);
    }
    p = skip(p);
    cfg_.intl_pre_dl = cut(take_until_slash(p), kRuleTextMax);
    cfg_.intl_post_dl.clear();
    if (*p == '/') {
        ++p;
        cfg_.intl_post_dl = cut(take_until_white(p), kRuleTextMax);
    }

    DialRule own;
    own.match_is_cntry = true;
    own.match_len = static_cast<int16_t>(cfg_.cntry.size());
    own.prefix = cut(dom_prefix + cfg_.cntry, kRuleTextMax);
    own.suffix = cut(dom_suffix, kRuleTextMax);
    cfg_.dl.push_back(std::move(own));
}

// A cost block: only an "end" at the very start of a line ends it; an
// indented "end" is a rule whose match is "end".
void ConfigReader::cost_block(const char* header) {
    const char* p = header;
    if (scan_int(p, cfg_.loc_cost)) scan_int(p, cfg_.intl_cost);
    std::string line;
    while (next_line(line)) {
        cut_comment(line);
        if (prefix_equal_nocase(line.c_str(), "end", 3)) break;
        const char* q = skip(line.c_str());
        if (only_white(q)) continue;
        CostRule r;
        std::string match;
        scan_word(q, match);
        r.match = cut(match, kRuleTextMax);
        r.call_cost = cfg_.loc_cost;
        r.msg_fee = cfg_.loc_cost;
        if (scan_int(q, r.call_cost)) {
            if (!scan_int(q, r.msg_fee)) r.msg_fee = r.call_cost;
        }
        r.match_len = static_cast<int16_t>(r.match.size());
        cfg_.co.push_back(std::move(r));
    }
}

}  // namespace

const char* skip(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

bool parse_config(Config& cfg, std::string path, const std::string* listed_file, const std::string* private_file) {
    if (cfg.include_depth >= kMaxIncludeDepth || cfg.config_files_read >= kMaxConfigFiles) return false;
    FILE* f = open_input(path);
    if (!f) return false;
    ++cfg.config_files_read;
    LineReader in(f);
    upper_in_place(path);
    std::printf("Processing Configuration File '%s'\n", path.c_str());
    // Opened as typed (a directory in lower case must stay so), shown in
    // upper case.
    for (auto [file, kind] : {std::pair{listed_file, 0}, std::pair{private_file, 1}}) {
        if (!file) continue;
        std::string shown = *file;
        upper_in_place(shown);
        cfg.files.push_back({shown, static_cast<int16_t>(kind), *file});
    }
    ++cfg.include_depth;
    ConfigReader reader(cfg, in, path);
    reader.run();
    --cfg.include_depth;
    return true;
}

}  // namespace tarvex
