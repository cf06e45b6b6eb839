// Address books as address lists: vCard files (RFC 2426 for 3.0, RFC 6350
// for 4.0, and the older 2.1), as phones and CardDAV servers export them.
// One address a card: the organisation and the name first, then the
// postal address (ADR) in the order the USPS reads it.
#pragma once
#include <string>
#include <vector>

#include "address_list.h"

namespace batch {

// The longest unfolded line of a property the reader uses (FN, N, ORG,
// ADR); a longer one makes its card malformed. Longer lines of other
// properties (a PHOTO) are read through and dropped.
inline constexpr size_t kMaxCardLine = 4 * kMaxLineBytes;

// Reads every card. A card's ADR: among those whose TYPE holds adr_type
// (any when it is empty), a US one (no country, or the United States), the
// most preferred first (PREF=1 before PREF=2, TYPE=pref, then the rest in
// order). A card without such an address is skipped with the reason; a
// card without END:VCARD is malformed.
std::vector<Address> read_vcard(ListInput& in, const std::string& adr_type = {});
std::vector<Address> read_vcard(const std::string& text, const std::string& adr_type = {});

}  // namespace batch
