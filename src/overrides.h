// Applies the site's override tables to a nodelist entry: the number to
// dial, the costs, the baud rate, the continuous-mail mark, the session
// password and the modem-type bits.  Each table is searched from its first
// record and only the first match counts.
#pragma once

#include "globals.h"

namespace tarvex {

// The phone override for the entry, or null.
const PhoneOverride* find_phone_override(const Config& cfg, const Addr& a, int16_t node);

// True when the phone begins with the own country code.
bool in_own_country(const Config& cfg, const std::string& phone);

// Call cost and message fee, decided on the phone before the dial rules.
void apply_costs(const Config& cfg, NodeEntry& e);

// Rewrites the phone by the first matching dial rule, or by the
// international texts when none matched, there was no phone override and
// the number is foreign.  The result keeps at most 49 characters.
void apply_dial_rules(const Config& cfg, NodeEntry& e, bool overridden);

// The baud rate from field 7, a baud override and the cap.
int32_t apply_baud(const Config& cfg, const Addr& a, int16_t node, int32_t field_baud);

// Continuous-mail bit, password and modem-type bits.
void apply_cm_password_modem(const Config& cfg, NodeEntry& e, const Addr& a);

}  // namespace tarvex
