// One in-process run of the batch over a list written into a new directory,
// with what the printer received read back through the LaserJet model.
#pragma once
#include <string>
#include <vector>

namespace batchtest {

struct Run {
    int status = -1;
    std::vector<std::vector<std::string>>
        report;  // CSV rows after the header, the summary's left out
    std::vector<std::vector<std::string>> envelopes;  // each page's text runs
    std::vector<std::string> problems;                // what the model did not follow
    std::string messages;                             // standard error
};

// Writes bytes to a list named name in a new directory, runs the batch there
// (printer: a file) and reads its report and its PCL back.
Run run_list(const std::string& name, const std::string& bytes, const std::string& adr_type = {});

// The fields of one CSV line (RFC 4180 quotes).
std::vector<std::string> csv_fields(const std::string& line);

}  // namespace batchtest
