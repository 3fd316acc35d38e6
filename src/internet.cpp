#include "internet.h"

namespace tarvex {

namespace {

// binkp, raw ifcico, FTP, telnet and VModem sessions, an internet address
// for all of them, and the older catch-all for a system on the internet.
constexpr std::string_view kInternetFlags[] = {"IBN", "IFC", "IFT", "ITN", "IVM", "INA", "IP"};

bool is_internet_flag(std::string_view flag) {
    std::string_view name = flag.substr(0, flag.find(':'));
    for (std::string_view known : kInternetFlags)
        if (name.size() == known.size() && prefix_equal_nocase(name.data(), known.data(), known.size())) return true;
    return false;
}

}  // namespace

bool has_internet_flag(std::string_view flag_text) {
    while (!flag_text.empty()) {
        size_t comma = flag_text.find(',');
        if (is_internet_flag(flag_text.substr(0, comma))) return true;
        if (comma == std::string_view::npos) break;
        flag_text.remove_prefix(comma + 1);
    }
    return false;
}

bool is_internet_entry(const NodeEntry& e, bool overridden, std::string_view flag_text) {
    return !is_dialable(e.phone) && !overridden && !e.hold && has_internet_flag(flag_text);
}

}  // namespace tarvex
