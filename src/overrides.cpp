/*
 * Fills a nodelist entry from the configuration's override tables. Tables keyed by address share
 * one linear search, while cost and dial rules match the start of e.phone. The dial rules rewrite
 * that phone, so apply_costs has to run before apply_dial_rules.
 */
#include "overrides.h"

#include <algorithm>
#include <cstring>

#include "misc.h"

namespace tarvex {

namespace {

constexpr size_t kPhoneMax = 49;

// Zone -1 in a record stands for any zone; net and node compare exactly.
template <typename Record>
const Record* find_by_address(const std::vector<Record>& list, const Addr& a, int16_t node) {
    for (const auto& r : list)
        if ((r.zone == a.zone || r.zone == -1) && r.net == a.net && r.node == node) return &r;
    return nullptr;
}

bool rule_matches(const std::string& phone, const char* match, int16_t match_len) {
    // Going through uint16_t keeps a negative length within 16 bits: -1 becomes 65535, not a huge
    // size_t.
    return prefix_equal_nocase(phone.c_str(), match, static_cast<size_t>(static_cast<uint16_t>(match_len)));
}

}  // namespace

const PhoneOverride* find_phone_override(const Config& cfg, const Addr& a, int16_t node) {
    return find_by_address(cfg.ph, a, node);
}

bool in_own_country(const Config& cfg, const std::string& phone) {
    return prefix_equal_nocase(phone.c_str(), cfg.cntry.c_str(), cfg.cntry.size());
}

void apply_costs(const Config& cfg, NodeEntry& e) {
    // Both fields start at the base rate, so a phone without a matching rule still has costs.
    int16_t base = in_own_country(cfg, e.phone) ? cfg.loc_cost : cfg.intl_cost;
    e.call_cost = base;
    e.msg_fee = base;
    for (const auto& r : cfg.co) {
        if (rule_matches(e.phone, r.match.c_str(), r.match_len)) {
            e.call_cost = r.call_cost;
            e.msg_fee = r.msg_fee;
            break;
        }
    }
}

void apply_dial_rules(const Config& cfg, NodeEntry& e, bool overridden) {
    for (const auto& r : cfg.dl) {
        // The own-country rule takes its text from the current configuration, but its length was
        // fixed when the dial block ended.
        const char* match = r.match_is_cntry ? cfg.cntry.c_str() : r.match.c_str();
        if (!rule_matches(e.phone, match, r.match_len)) continue;
        // With match "1-" and prefix "9,", the phone "1-555" becomes "9,555".
        size_t cut = static_cast<uint16_t>(r.match_len);
        // Rewritten in place, in the entry's own storage.  A phone shorter
        // than the rule's length can match only after a later country verb;
        // nothing of it is then left behind the match.
        e.phone.replace(0, std::min(cut, e.phone.size()), r.prefix);
        if (!r.suffix.empty()) e.phone.append(r.suffix);  // most rules have none
        if (e.phone.size() > kPhoneMax) e.phone.resize(kPhoneMax);
        return;
    }
    if (!overridden && !in_own_country(cfg, e.phone)) {
        e.phone.insert(0, cfg.intl_pre_dl);
        if (!cfg.intl_post_dl.empty()) e.phone.append(cfg.intl_post_dl);
        if (e.phone.size() > kPhoneMax) e.phone.resize(kPhoneMax);
    }
}

int32_t apply_baud(const Config& cfg, const Addr& a, int16_t node, int32_t field_baud) {
    int32_t baud = field_baud;
    if (const BaudOverride* r = find_by_address(cfg.bd, a, node)) baud = r->baud;
    // The cap comes last and so limits overrides too: 19200 under a maxbaud of 9600 gives 9600.
    if (baud > cfg.maxbaud) baud = cfg.maxbaud;
    return baud;
}

// Password and modem bits start afresh here, but NF_CM is only added, so an earlier mark stays.
void apply_cm_password_modem(const Config& cfg, NodeEntry& e, const Addr& a) {
    if (e.flag_text.find("CM") != std::string::npos || find_by_address(cfg.cm, a, e.node))
        e.node_flags |= NF_CM;
    e.password.clear();
    if (const PasswordOverride* r = find_by_address(cfg.pw, a, e.node)) e.password = r->password.substr(0, 8);
    e.modem_type = 0;
    for (size_t i = 0; i < cfg.mdm_string.size(); ++i) {
        const std::string& m = cfg.mdm_string[i];
        // Slot i sets bit i, so hits in the first and third slots give 5. Empty slots are skipped
        // because find() would match them in any text.
        if (!m.empty() && e.flag_text.find(m) != std::string::npos)
            e.modem_type = static_cast<uint8_t>(e.modem_type | (1u << i));
    }
}

}  // namespace tarvex
