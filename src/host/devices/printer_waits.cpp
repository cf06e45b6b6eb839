#include "host/devices/printer_waits.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host::printing {

static_assert(pc::kWatchIn == POLLIN && pc::kWatchOut == POLLOUT);

std::string failure(std::string_view who, std::string_view what) {
    std::string why(who);
    why += ": ";
    why += what;
    return why;
}

std::string failure(std::string_view who, int err) { return failure(who, std::strerror(err)); }

std::string failure(Woke woke, std::string_view who, std::string_view what) {
    if (woke == Woke::esc) return std::string(reason::kGivenUp);
    return failure(who, what);
}

std::string seconds(std::chrono::milliseconds ms) {
    char buf[32];
    if (ms.count() % 1000 == 0)
        std::snprintf(buf, sizeof buf, "%lld s", static_cast<long long>(ms.count() / 1000));
    else
        std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(ms.count()) / 1000);
    return buf;
}

SigpipeHeld::SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
}

SigpipeHeld::~SigpipeHeld() {
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

Woke wait_or_esc(pc::Watch* w, int n, Clock::time_point deadline) {
    std::vector<pollfd> p(static_cast<size_t>(n));
    auto look = [&](int ms) {
        for (int i = 0; i < n; ++i) p[static_cast<size_t>(i)] = {w[i].fd, w[i].events, 0};
        if (::poll(p.data(), static_cast<nfds_t>(n), ms) <= 0) return false;
        for (int i = 0; i < n; ++i) w[i].revents = p[static_cast<size_t>(i)].revents;
        return true;
    };
    for (;;) {
        for (int i = 0; i < n; ++i) w[i].revents = 0;
        const bool ready = look(0);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int slice = ready ? 0 : static_cast<int>(std::clamp<long long>(left, 0, 100));
        if (pc::bios_waitkey_with(slice, w, n)) {
            if (pc::key::is_esc(pc::bios_readkey())) return Woke::esc;
            continue;
        }
        if (ready) return Woke::event;
        for (int i = 0; i < n; ++i)
            if (w[i].revents) return Woke::event;
        // A key source that waits on the keyboard alone has not looked at
        // the descriptors: look again, briefly.
        if (look(2)) return Woke::event;
        if (Clock::now() >= deadline) return Woke::timeout;
    }
}

std::string write_all(int fd, std::string_view data, const std::string& name,
                      std::chrono::milliseconds limit) {
    SigpipeHeld held;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pc::Watch w{fd, POLLOUT, 0};
            Woke why = wait_or_esc(&w, 1, Clock::now() + limit);
            if (why != Woke::event) return failure(why, name, reason::kPrinterStalled);
            continue;
        }
        return failure(name, n < 0 ? errno : EIO);
    }
    return {};
}

}  // namespace host::printing
