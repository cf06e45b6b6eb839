/*
 * Answers queries from the Database: answer() copies one lookup's fields and leaves the reason
 * empty, while entries() formats that lookup's candidates as text lines.
 */
#include "demo_source.h"

namespace station {

Reply DemoSource::answer(const std::vector<std::string>& addr) {
    Answer a = db_.lookup(addr);
    return Reply{a.status, a.zip9, a.carrier, a.firm, a.delivery, a.last, a.dp, ""};
}

std::vector<std::string> DemoSource::entries(const std::vector<std::string>& addr) {
    std::vector<std::string> out;
    for (const Record* r : db_.lookup(addr).candidates) out.push_back(entry_line(*r));
    return out;
}

}  // namespace station
