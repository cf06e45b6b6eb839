// What the printer back-ends share: the wait on the far side that reads
// keys meanwhile (Esc gives the job up), the write that waits for room, and
// the one way a back-end says why a job failed. The reasons are the words
// the user reads on the status row.
#pragma once
#include <signal.h>

#include <chrono>
#include <string>
#include <string_view>

#include "pc/keyboard.h"

namespace host::printing {

using Clock = std::chrono::steady_clock;

// The reasons said by more than one back-end.
namespace reason {
inline constexpr std::string_view kGivenUp = "the job was given up with Esc";
inline constexpr std::string_view kPrinterStalled = "the printer stopped taking data";
}  // namespace reason

// How a wait ended: the watched event came, the deadline passed, or Esc
// was typed.
enum class Woke { event, timeout, esc };

// Why a job failed: who failed (a file, a device, a connection), then what
// happened.
std::string failure(std::string_view who, std::string_view what);
// The same with a system call's error number.
std::string failure(std::string_view who, int err);
// Why a wait that did not see its event failed the job: Esc gives it up in
// the same words whoever waited; a timeout is who's, with what.
std::string failure(Woke woke, std::string_view who, std::string_view what);

// A time limit in words: "20 s", "2.5 s".
std::string seconds(std::chrono::milliseconds ms);

// SIGPIPE held back while a pipe or FIFO is written whose reader may be
// gone (the write then fails with EPIPE); one raised meanwhile is dropped.
class SigpipeHeld {
public:
    SigpipeHeld();
    ~SigpipeHeld();
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t pipe_, old_;
};

// Waits until one of the watched descriptors shows an event or the deadline
// passes. Keys are read meanwhile, as the job's wait loop reads them: Esc
// gives up, any other key is dropped. The descriptors are looked at first,
// so a key source that cannot watch them (a batch run's) costs no time
// while they are ready.
Woke wait_or_esc(pc::Watch* w, int n, Clock::time_point deadline);

// Writes all of data to a non-blocking descriptor, waiting for room up to
// the limit each time the far side stops taking bytes. Returns an empty
// text or why not (the name heads the reason).
std::string write_all(int fd, std::string_view data, const std::string& name,
                      std::chrono::milliseconds limit);

}  // namespace host::printing
