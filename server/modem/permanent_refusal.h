#pragma once
// Whether a modem's refusal of a message can never turn into a success, so that
// trying it again would only cost: an unknown, unassigned or barred number, a
// message the network rejects as such.
#include <string_view>

// `final` is the final result the modem refused a PDU with ("+CMS ERROR: 21").
bool PermanentRefusal(std::string_view final);
