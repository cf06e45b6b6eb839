#include "demo_source.h"
#include "text.h"

namespace station {

Reply DemoSource::answer(const std::vector<std::string>& addr) {
    Answer a = db_.lookup(addr);
    return Reply{a.status, a.zip9, a.carrier, a.firm, a.delivery, a.last, a.dp, ""};
}

std::vector<std::string> DemoSource::entries(const std::vector<std::string>& addr) {
    std::vector<std::string> out;
    const std::string firm = typed_firm(addr);
    for (const Record* r : db_.lookup(addr).candidates) {
        Record e = *r;
        if (e.firm.empty()) e.firm = firm;
        out.push_back(entry_line(fit_record(e)));
    }
    return out;
}

}  // namespace station
