// The demo address file as an answer source (the station's default).
#pragma once
#include "answer_source.h"
#include "station_db.h"

namespace station {

class DemoSource : public AnswerSource {
public:
    explicit DemoSource(const Database& db) : db_(db) {}
    Reply answer(const std::vector<std::string>& addr) override;
    std::vector<std::string> entries(const std::vector<std::string>& addr) override;

private:
    const Database& db_;
};

}  // namespace station
