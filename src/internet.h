// Systems reached over the internet rather than by telephone.  Most of
// today's networks list no number for them ("-Unpublished-") but flags
// that name a way in: binkp, telnet, a host name.  With the ipnodes verb
// the line processor keeps such an entry as listed instead of dropping it
// or handing its mail to a coordinator's number.
#pragma once

#include <string>
#include <string_view>

#include "globals.h"
#include "misc.h"

namespace tarvex {

// A number a modem can dial begins with a digit; "-Unpublished-" and
// the like do not.
inline bool is_dialable(const std::string& phone) {
    return !phone.empty() && is_digit(static_cast<unsigned char>(phone[0]));
}

// True when one of the comma-separated flags of `flag_text` is, up to an
// optional ":value", one of IBN, IFC, IFT, ITN, IVM, INA or IP, in any case.
bool has_internet_flag(std::string_view flag_text);

// An entry whose phone (after the phone override) is not dialable, that
// found no phone override, is no Hold line, and carries an internet flag.
// Only meaningful with the ipnodes verb, which the caller checks.
bool is_internet_entry(const NodeEntry& e, bool overridden, std::string_view flag_text);

}  // namespace tarvex
