// Applying the override tables to an entry: phone override lookup, costs,
// dial rules with the international step, baud, continuous mail, password
// and modem type.

#include "overrides.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tarvex;

// Builds an address from zone and net alone. Region and hub are set to 0, because the override
// records in these tests name only zone, net and node.
Addr at(int16_t zone, int16_t net) {
    Addr a;
    a.zone = zone;
    a.region = 0;
    a.net = net;
    a.hub = 0;
    return a;
}

// ---------------------------------------------------------------- phone override

TEST(OverridesPhone, FirstRecordByAddressWithZoneWildcard) {
    Config cfg;
    // Each record holds zone, net, node and the replacement number. The two records for 1:270/101
    // differ only in their number, so a lookup that took the last match would return "second". The
    // 3:270/101 record comes after them and can be found only if the zone is compared as well.
    cfg.ph = {
        {1, 270, 101, "first"},  {1, 270, 101, "second"}, {-1, 280, 5, "any-zone"},
        {2, 2, 0, "zone-coord"}, {3, 270, 101, "zone3"},
    };
    // One lookup: the address and node to search for, and the number that the record found must
    // carry.
    struct Case {
        Addr a;
        int16_t node;
        const char* number;  // null: no override
    };
    const std::vector<Case> cases = {
        {at(1, 270), 101, "first"},
        {at(3, 270), 101, "zone3"},
        {at(1, 280), 5, "any-zone"},
        {at(2, 280), 5, "any-zone"},
        {at(7, 280), 5, "any-zone"},
        {at(2, 2), 0, "zone-coord"},  // a zone coordinator is addressed Z:Z/0
        {at(1, 270), 102, nullptr},
        {at(1, 271), 101, nullptr},
        {at(2, 270), 101, nullptr},
        {at(1, 280), 6, nullptr},
        {at(2, 2), 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a.zone) + ":" + std::to_string(c.a.net) + "/" + std::to_string(c.node));
        const PhoneOverride* r = find_phone_override(cfg, c.a, c.node);
        if (!c.number) {
            EXPECT_EQ(r, nullptr);
        } else {
            // The assertion must stop the test here when nothing was found, since the next line
            // reads through the pointer.
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->number, c.number);
        }
    }
}

// ---------------------------------------------------------------- costs

struct CostCase {
    std::string phone;
    // Expected call cost and message fee, in the order in which the cost rules list them.
    int16_t call, fee;
};

// Runs the cost step on a fresh entry for each phone. Both costs start at 999, a value no case
// expects, so a cost that was left unset cannot pass as a computed one.
void check_costs(const Config& cfg, const std::vector<CostCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone);
        NodeEntry e;
        e.phone = c.phone;
        e.call_cost = 999;
        e.msg_fee = 999;
        apply_costs(cfg, e);
        EXPECT_EQ(e.call_cost, c.call);
        EXPECT_EQ(e.msg_fee, c.fee);
        EXPECT_EQ(e.phone, c.phone) << "costs never change the phone";
    }
}

TEST(OverridesCosts, DefaultCostsByCountry) {
    Config cfg;
    cfg.loc_cost = 0;
    cfg.intl_cost = 50;
    // With no rules, one default fills both the call cost and the fee. The country code is left at
    // its default, which "1" alone already satisfies. An empty phone does not begin with the code
    // and so takes the international cost.
    check_costs(cfg, {{"1-703-555-1212", 0, 0}, {"44-71-555-1212", 50, 50}, {"", 50, 50}, {"1", 0, 0}});

    // A two-letter code shows that the comparison ignores case and needs the whole code: "aB-1" is
    // domestic, while "a" is too short and "Ac-1" differs in its second letter, so both cost 50.
    cfg.cntry = "Ab";
    check_costs(cfg, {{"aB-1", 0, 0}, {"a", 50, 50}, {"Ac-1", 50, 50}});
}

TEST(OverridesCosts, FirstRuleInListOrderWins) {
    Config cfg;
    cfg.loc_cost = 3;
    cfg.intl_cost = 50;
    // Each rule gives the match, its length, the call cost and the fee. 1-703-555-1212 fits the
    // first two rules and takes 0 and 5 from the first. 1-712-555-1212 fails the first at its
    // fourth character and takes 20 and 25 from the second. A phone that fits no rule falls back
    // to the default of its country.
    cfg.co = {
        {"1-703", 5, 0, 5},
        {"1-7", 3, 20, 25},
        {"44-71-555", 9, 7, 8},
        {"x-1", 3, 1, 2},
    };
    check_costs(cfg, {
                         {"1-703-555-1212", 0, 5},   // the order, not the length of the match, decides
                         {"1-712-555-1212", 20, 25},
                         {"1-800-555-1212", 3, 3},
                         {"44-71-555-1212", 7, 8},
                         {"44-71-55", 50, 50},       // shorter than the match: no match
                         {"X-1-2", 1, 2},            // without regard to case
                     });

    // A rule that lists the long match last never gets its turn.
    Config rev = cfg;
    rev.co = {{"1-7", 3, 20, 25}, {"1-703", 5, 0, 5}};
    check_costs(rev, {{"1-703-555-1212", 20, 25}});
}

// ---------------------------------------------------------------- dial rules

DialRule rule(std::string match, std::string prefix, std::string suffix) {
    DialRule r;
    // The length has to be taken before the text is moved into the rule, because a moved-from
    // string no longer has a dependable size.
    r.match_len = static_cast<int16_t>(match.size());
    r.match = std::move(match);
    r.prefix = std::move(prefix);
    r.suffix = std::move(suffix);
    return r;
}

// Makes a rule that matches the configured country code instead of a text of its own. The length
// is passed separately because it is fixed when the rule is made, and the code in the
// configuration may have a different length by the time the rule is applied.
DialRule own_rule(int16_t len, std::string prefix, std::string suffix) {
    DialRule r;
    r.match_is_cntry = true;
    r.match_len = len;
    r.prefix = std::move(prefix);
    r.suffix = std::move(suffix);
    return r;
}

struct DialCase {
    std::string phone;
    // True when the phone came from an override record, which turns off the international step but
    // not the rules.
    bool overridden;
    std::string dialled;
};

// Applies the dial rules to a fresh entry for each case. The result replaces the entry's phone, so
// that field is both input and output.
void check_dial(const Config& cfg, const std::vector<DialCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone + (c.overridden ? " (override)" : ""));
        NodeEntry e;
        e.phone = c.phone;
        apply_dial_rules(cfg, e, c.overridden);
        EXPECT_EQ(e.phone, c.dialled);
    }
}

TEST(OverridesDial, LocalTollFreeDomesticAndForeignNumbers) {
    // dial 9,/ 9,011-/ with the rules 1-703- (nothing) and 1-800- (1-800-).
    Config cfg;
    // A match is cut off the front before prefix and suffix are added, so 1-703-555-1212 becomes
    // 555-1212, and the 1-800- rule must put its own match back. The own-country rule stands last
    // because it fits those numbers too. From 1-212-555-1212 it removes one character and adds
    // "9,1", giving 9,1-212-555-1212.
    cfg.dl = {rule("1-703-", "", ""), rule("1-800-", "1-800-", ""), own_rule(1, "9,1", "")};
    cfg.intl_pre_dl = "9,011-";
    check_dial(cfg, {
                        {"1-703-555-1212", false, "555-1212"},
                        {"1-800-555-1212", false, "1-800-555-1212"},
                        {"1-212-555-1212", false, "9,1-212-555-1212"},
                        {"44-71-123-4567", false, "9,011-44-71-123-4567"},
                    });
}

TEST(OverridesDial, InternationalStepOnlyWithoutOverride) {
    Config cfg;
    // After the first rule, 555-1212 no longer begins with the country code, yet it must not get
    // 011- in front. Whether a number is foreign therefore cannot be judged from the translated
    // text.
    cfg.dl = {rule("1-703-", "", ""), rule("1-", "1-", "")};
    cfg.intl_pre_dl = "011-";
    check_dial(cfg, {
                        {"1-703-555-1212", false, "555-1212"},
                        {"1-212-555-1212", false, "1-212-555-1212"},  // 1- back in front: unchanged
                        {"44-71-555-1212", false, "011-44-71-555-1212"},
                        {"44-71-555-1212", true, "44-71-555-1212"},
                        // A phone from an override is still translated by a matching rule.
                        {"1-703-555-1212", true, "555-1212"},
                    });

    cfg.intl_post_dl = "W";
    check_dial(cfg, {{"44-1", false, "011-44-1W"}, {"1-5", false, "1-5"}});

    // Without any rule: own-country numbers stay, foreign ones get the texts.
    Config bare;
    // The empty phone counts as foreign here too, so the international prefix becomes the whole
    // result.
    bare.intl_pre_dl = "00";
    check_dial(bare, {{"1-5", false, "1-5"}, {"49-5", false, "0049-5"}, {"", false, "00"}});
}

TEST(OverridesDial, PrefixSuffixCaseAndLength) {
    Config cfg;
    // The suffix goes behind what is left after the match: "AB-12" leaves "12" and gives X12Y, and
    // "Ab-" leaves nothing and gives XY. The last match has 16 characters against the 14 of
    // 1-800-555-1212, so it cannot fit.
    cfg.dl = {rule("1-703-", "", "1"), rule("ab-", "X", "Y"), rule("1-800-555-1212-9", "long", "")};
    check_dial(cfg, {
                        {"1-703-555-1212", false, "555-12121"},
                        {"AB-12", false, "X12Y"},
                        {"Ab-", false, "XY"},
                        {"1-800-555-1212", false, "1-800-555-1212"},  // shorter than the match
                    });
}

TEST(OverridesDial, OwnCountryRuleFollowsTheCountrySetting) {
    // The rule was made with cntry "1" (length 1, prefix 9,1); cntry is now 44.
    Config cfg;
    cfg.cntry = "44";
    // The code is now two characters long, but the rule still removes only one: 44-71-123-4567
    // leaves 4-71-123-4567, and "9,1" goes in front. The number beginning with 1 has become
    // foreign and gets 011-.
    cfg.dl = {own_rule(1, "9,1", "")};
    cfg.intl_pre_dl = "011-";
    check_dial(cfg, {
                        {"44-71-123-4567", false, "9,14-71-123-4567"},
                        {"1-212-555-1212", false, "011-1-212-555-1212"},
                    });

    // Made with cntry "44" (length 2), cntry now "1": a phone shorter than
    // the rule's length matches only when it equals the code, and then
    // nothing of it is left behind the match.
    Config shorter;
    shorter.cntry = "1";
    // Two characters are to be removed, but the phone "1" has only one, so the cut must stop at
    // the end of the text. "1-2" has a second character that the code lacks, so the rule does not
    // fit.
    shorter.dl = {own_rule(2, "9,44", "S")};
    check_dial(shorter, {{"1", false, "9,44S"}, {"1-2", false, "1-2"}});
}

TEST(OverridesDial, ResultKeepsFortyNineCharacters) {
    Config cfg;
    cfg.intl_pre_dl = std::string(29, 'p');
    cfg.intl_post_dl = std::string(29, 's');
    const std::string phone = "44-" + std::string(30, '5');
    NodeEntry e;
    e.phone = phone;
    apply_dial_rules(cfg, e, false);
    // Prefix and phone come to 29 + 33 = 62 characters. The cut at 49 keeps the prefix and the
    // first 20 characters of the phone, and the suffix is lost entirely.
    EXPECT_EQ(e.phone, (std::string(29, 'p') + phone).substr(0, 49));

    Config rules;
    rules.dl = {rule("1-", std::string(29, 'q'), std::string(29, 'r'))};
    e.phone = "1-" + std::string(10, '7');
    apply_dial_rules(rules, e, false);
    // Without its "1-" the phone has 10 digits, so 29 + 10 = 39 characters leave room for 10 of
    // the suffix's 29.
    EXPECT_EQ(e.phone, std::string(29, 'q') + std::string(10, '7') + std::string(10, 'r'));
}

// ---------------------------------------------------------------- baud

TEST(OverridesBaud, OverrideThenCap) {
    Config cfg;
    cfg.bd = {{1, 270, 101, 19200}, {1, 270, 102, 2400}, {-1, 280, 5, 1200}, {1, 270, 102, 300}};
    struct Case {
        Addr a;
        int16_t node;
        // The rate the entry brings along, the configured cap and the rate expected in the end.
        int32_t field, maxbaud, baud;
    };
    const std::vector<Case> cases = {
        {at(1, 270), 200, 14400, 9600, 9600},  // field above the cap
        {at(1, 270), 200, 2400, 9600, 2400},
        {at(1, 270), 101, 2400, 9600, 9600},   // override of 19200, capped afterwards
        {at(1, 270), 101, 2400, 32000, 19200},
        {at(1, 270), 102, 9600, 9600, 2400},   // first record of the list
        {at(4, 280), 5, 9600, 9600, 1200},     // zone -1 matches any zone
        {at(2, 270), 101, 2400, 9600, 2400},
        {at(1, 270), 200, -1, 9600, -1},       // signed comparison: a negative baud is below every cap
        {at(1, 270), 200, 300, 0, 0},
        // 32-bit rates: 33600 is above the default cap, a cap of 38400
        // keeps it and leaves slower nodes alone.
        {at(1, 270), 200, 33600, 9600, 9600},
        {at(1, 270), 200, 33600, 38400, 33600},
        {at(1, 270), 200, 300, 38400, 300},
        {at(1, 270), 200, 115200, 70000, 70000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.node) + " field " + std::to_string(c.field));
        // Only the cap changes from case to case; the override records stay the same. The cap is
        // applied to the overridden rate as well, so 19200 for node 101 becomes 9600 under a cap
        // of 9600 and stays whole under 32000.
        cfg.maxbaud = c.maxbaud;
        EXPECT_EQ(apply_baud(cfg, c.a, c.node, c.field), c.baud);
    }
}

// ---------------------------------------------------------------- continuous mail, password, modem

NodeEntry entry(int16_t node, std::string flags) {
    NodeEntry e;
    e.node = node;
    e.flag_text = std::move(flags);
    return e;
}

TEST(OverridesCm, PlainSubstringOrRecord) {
    Config cfg;
    // These records carry no value: an address that fits one is enough to set the flag, even when
    // the flag text is empty.
    cfg.cm = {{1, 270, 101}, {-1, 280, 5}};
    struct Case {
        Addr a;
        int16_t node;
        std::string flags;
        bool cm;
    };
    const std::vector<Case> cases = {
        {at(1, 270), 1, "XA,CM,V32", true},
        {at(1, 270), 1, "MCM", true},
        {at(1, 270), 1, "PCMX", true},
        {at(1, 270), 1, "CM", true},
        {at(1, 270), 1, "cm,Cm,cM,C,M", false},  // upper case only
        {at(1, 270), 1, "XA,V32", false},
        {at(1, 270), 1, "", false},
        {at(1, 270), 101, "XA", true},  // record
        {at(2, 270), 101, "XA", false},
        {at(9, 280), 5, "", true},      // zone -1 record
        {at(9, 280), 6, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags + " node " + std::to_string(c.node));
        NodeEntry e = entry(c.node, c.flags);
        // A bit unrelated to continuous mail is set beforehand, so that assigning the flags
        // instead of adding to them would show.
        e.node_flags = NF_HUB;
        apply_cm_password_modem(cfg, e, c.a);
        EXPECT_EQ((e.node_flags & NF_CM) != 0, c.cm);
        EXPECT_EQ(e.node_flags & ~NF_CM, NF_HUB) << "other bits are kept";
    }
}

TEST(OverridesPassword, FirstRecordCutToEight) {
    Config cfg;
    cfg.pw = {{1, 270, 101, "abcdefghijkl"}, {1, 270, 101, "second"}, {-1, 280, 5, "short"}};
    struct Case {
        Addr a;
        int16_t node;
        std::string password;
    };
    const std::vector<Case> cases = {
        {at(1, 270), 101, "abcdefgh"},
        {at(3, 280), 5, "short"},
        {at(1, 270), 102, ""},
        {at(2, 270), 101, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        NodeEntry e = entry(c.node, "");
        // An entry without a matching record must end with an empty password, so the old one has
        // to be cleared and not merely left alone.
        e.password = "leftover";
        apply_cm_password_modem(cfg, e, c.a);
        EXPECT_EQ(e.password, c.password);
    }
}

TEST(OverridesModem, BitPerSlotWhoseTextOccursInTheFlags) {
    Config cfg;
    // The slot's position decides its bit: V32 is 1, HST 2 and ZYX 8. The empty third slot still
    // takes up the bit worth 4, so all three texts together give 1 + 2 + 8 = 11.
    cfg.mdm_string = {"V32", "HST", "", "ZYX"};
    struct Case {
        std::string flags;
        uint8_t type;
    };
    const std::vector<Case> cases = {
        {"XA,HST,V32B", 3},
        {"V32", 1},
        {"HST", 2},
        {"hst,v32", 0},  // with regard to case
        {"XA,ZYX", 8},
        {"V32,HST,ZYX", 11},
        {"", 0},
        {"XA,CM", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        NodeEntry e = entry(1, c.flags);
        // Starting with all bits set shows that the type is built anew and not added to what the
        // entry held.
        e.modem_type = 0xFF;
        apply_cm_password_modem(cfg, e, at(1, 1));
        EXPECT_EQ(e.modem_type, c.type);
    }

    Config none;  // all slots empty: an empty text never counts as found
    // A plain substring search finds an empty text in any string, so empty slots must be passed
    // over explicitly; otherwise their bits would be set here.
    NodeEntry e = entry(1, "V32,HST");
    apply_cm_password_modem(none, e, at(1, 1));
    EXPECT_EQ(e.modem_type, 0);
}

}  // namespace
