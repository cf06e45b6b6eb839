// The multiple-response lookup: after a direct-line answer of 22 (several
// candidates) or 32 (default match) it explains the answer, opens a new
// connection to the station, fetches every candidate into ZAVO.MUL and
// runs the review.
#pragma once
#include <functional>
#include <memory>

namespace zavo {

class LineIO;
class serial;

// The same argument list as fdialzip; com, speed, addr, addlines and rc
// are used, rc only read (22 or 32 choose the explanation). Nothing is
// written to the caller's fields. Returns -1 when the user declines at the
// explanation, else 0.
int fnullmult(int com, int speed, char* zipdial, char** addr, char* zip9, char* rc, char* carrier,
              int addlines, char** addrstd, char* delivery_pt);

// Opens the line for the exchange at the moment the driver would be
// constructed; the line closes (DTR drops) when the result is destroyed.
using LineOpener = std::function<std::unique_ptr<LineIO>(int com, int speed)>;
// fnullmult on a line that `open` provides (the program's own opener
// constructs the `serial` driver).
int fnullmult_on(const LineOpener& open, int com, int speed, char** addr, const char* rc,
                 int addlines);

// The station's prompt in the multiple exchange.
inline constexpr int kPrompt = 11;
// A whole line must arrive within this many seconds.
inline constexpr long kLineSeconds = 45;
// The most entries requested: what the review can show.
inline constexpr int kMostRequested = 500;

// Receives one line into message (at least 1000 bytes), untrimmed. Returns
// kPrompt for a line shorter than 7 characters that holds "SEND", 0 for any
// other complete line, -1 on Esc or when the line did not complete within
// kLineSeconds (after the time-out window); on -1 message holds what came.
int get_modem_message(char* message, LineIO& comport);
int get_modem_message(char* message, serial& comport);

}  // namespace zavo
