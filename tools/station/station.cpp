// zavo-station: the far end of the lookup line, for tests and the demo.
//
// It makes a pty (and links it to a name of your choice) or listens on a
// TCP port of 127.0.0.1, so that a program's COM port can point at it. In
// modem mode a Hayes-compatible modem answers first: AT commands, dialling,
// CONNECT/BUSY/NO CARRIER results, "+++" with guard times and ATH. In direct
// mode the station answers the opener "CONNECT <speed> NULL" at once.
//
// The station prompts with SEND, reads the identification and address
// lines up to END QUERY1 / END QUERY3 / MULT QUERY3 and answers from the
// address file. Everything it receives is appended byte for byte to the log.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "station_db.h"

namespace {

const char kUsage[] =
    "usage: zavo-station (--pty LINK | --tcp PORT) [--mode modem|direct] --db FILE\n"
    "                    [--log FILE] [options]\n"
    "  --pty LINK         make a pty and link LINK to its slave (prints the path)\n"
    "  --tcp PORT         listen on 127.0.0.1:PORT instead (0 picks a port; printed)\n"
    "  --mode M           modem (Hayes modem in front, default) or direct\n"
    "  --db FILE          address file (see data/demo-addresses.txt)\n"
    "  --log FILE         append every byte received to FILE\n"
    "  --connect TEXT     modem result after dialling: CONNECT TEXT (default 2400)\n"
    "  --dial-delay MS    dialling time before the result (default 1500)\n"
    "  --prompt-delay MS  pause between connection and the SEND prompt (default 300)\n"
    "  --line-delay MS    pause between reply lines (default 20)\n"
    "  --status CODE      answer every single query with this status code\n"
    "faults:\n"
    "  --busy             the number is busy (BUSY after dialling)\n"
    "  --no-carrier       no answer (NO CARRIER after dialling)\n"
    "  --silent           never answer anything (only log)\n"
    "  --second-prompt    send a second SEND prompt after three reply lines\n"
    "  --long-line N      the reply's firm line is N bytes long\n"
    "  --control-bytes    reply lines carry control bytes\n"
    "  --escapes          reply lines carry terminal escape sequences\n"
    "  --printer-commands the firm line is ACME with PCL and PJL commands\n"
    "  --lower-case       prompt and modem results in lower case\n"
    "  --burst N          N bytes of banner in one write before the prompt\n"
    "  --drop-mid-reply   drop the line after two reply lines\n"
    "  --tricky-words     reply lines that hold SEND, BUSY and CONNECT\n";

struct Options {
    std::string pty_link;
    int tcp_port = -1;
    bool modem = true;
    std::string db, log;
    std::string connect = "2400";
    int dial_delay = 1500, prompt_delay = 300, line_delay = 20;
    std::string status;
    bool busy = false, no_carrier = false, silent = false, second_prompt = false;
    bool control_bytes = false, escapes = false, lower_case = false, drop_mid_reply = false;
    bool tricky_words = false, printer_commands = false;
    int long_line = 0, burst = 0;
};

volatile sig_atomic_t stopping = 0;
void on_signal(int) { stopping = 1; }

struct Dropped {};   // the line went away (pty peer closed, socket closed)
struct Escaped {};   // "+++" with guard times: back to command mode
struct Reopened {};  // a direct-line opener in the middle of a multiple exchange
struct Stop {};      // SIGTERM / SIGINT

using Clock = std::chrono::steady_clock;
long ms_since(Clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
bool contains(const std::string& line, const char* kw) {
    return upper(line).find(kw) != std::string::npos;
}

// The station's side of the line: a pty master or one TCP connection.
class Line {
public:
    explicit Line(const Options& o) : opt_(o) {
        if (!o.log.empty()) {
            log_ = std::fopen(o.log.c_str(), "ab");
            if (!log_) {
                std::perror(o.log.c_str());
                std::exit(2);
            }
        }
        if (o.tcp_port >= 0) listen_tcp();
        else make_pty();
    }
    ~Line() {
        if (!opt_.pty_link.empty()) unlink(opt_.pty_link.c_str());
        if (log_) std::fclose(log_);
    }

    // One byte, or -1 when none came within timeout_ms (negative: no limit).
    int read_byte(int timeout_ms) {
        auto start = Clock::now();
        for (;;) {
            if (stopping) throw Stop{};
            if (fd_ < 0) {
                accept_tcp(200);
            } else {
                pollfd p{fd_, POLLIN, 0};
                int r = poll(&p, 1, 200);
                if (r > 0 && (p.revents & POLLIN)) {
                    unsigned char b;
                    ssize_t n = ::read(fd_, &b, 1);
                    if (n == 1) {
                        peer_ = true;
                        if (log_) {
                            std::fwrite(&b, 1, 1, log_);
                            std::fflush(log_);
                        }
                        gap_ms_ = ms_since(last_rx_);
                        last_rx_ = Clock::now();
                        return b;
                    }
                    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) lost();
                } else if (r > 0 && (p.revents & (POLLHUP | POLLERR))) {
                    lost();
                }
            }
            if (timeout_ms >= 0 && ms_since(start) >= timeout_ms) return -1;
        }
    }

    void write(const std::string& s) {
        if (fd_ < 0) return;
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = ::write(fd_, s.data() + off, s.size() - off);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) {
                    sleep_ms(5);
                    continue;
                }
                return;  // peer gone: the next read reports it
            }
            off += static_cast<size_t>(n);
        }
    }

    // Pulls the plug: the peer sees the line go away.
    void drop() {
        if (opt_.tcp_port >= 0) {
            if (fd_ >= 0) close(fd_);
            fd_ = -1;
        } else {
            close(fd_);
            fd_ = -1;
            make_pty();
        }
        peer_ = false;
    }

    // Silence before the byte read last.
    long gap_ms() const { return gap_ms_; }

private:
    // A pty master reports a hang-up while no slave is open; a client that
    // closes its end between lookups is a dropped line only when it had
    // talked to us since the last drop.
    void lost() {
        if (opt_.tcp_port >= 0) {
            close(fd_);
            fd_ = -1;
        } else {
            tcflush(fd_, TCIOFLUSH);
            sleep_ms(50);
        }
        if (peer_) {
            peer_ = false;
            throw Dropped{};
        }
    }

    void make_pty() {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
            std::perror("posix_openpt");
            std::exit(2);
        }
        const char* slave = ptsname(fd_);
        // Raw from the start, so that nothing is echoed or translated before
        // the program opens its end.
        int s = open(slave, O_RDWR | O_NOCTTY);
        if (s >= 0) {
            termios t{};
            tcgetattr(s, &t);
            cfmakeraw(&t);
            tcsetattr(s, TCSANOW, &t);
            close(s);
        }
        if (!opt_.pty_link.empty()) {
            std::string tmp = opt_.pty_link + ".new";
            unlink(tmp.c_str());
            if (symlink(slave, tmp.c_str()) != 0 || rename(tmp.c_str(), opt_.pty_link.c_str()) != 0) {
                std::perror(opt_.pty_link.c_str());
                std::exit(2);
            }
        }
        std::printf("zavo-station: line %s%s%s\n", slave, opt_.pty_link.empty() ? "" : " linked as ",
                    opt_.pty_link.c_str());
        std::fflush(stdout);
    }

    void listen_tcp() {
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(opt_.tcp_port));
        if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_fd_, 1) != 0) {
            std::perror("listen");
            std::exit(2);
        }
        socklen_t len = sizeof a;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        std::printf("zavo-station: listening tcp:127.0.0.1:%d\n", ntohs(a.sin_port));
        std::fflush(stdout);
    }

    void accept_tcp(int timeout_ms) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) > 0) fd_ = accept(listen_fd_, nullptr, nullptr);
    }

    const Options& opt_;
    int fd_ = -1, listen_fd_ = -1;
    bool peer_ = false;
    FILE* log_ = nullptr;
    Clock::time_point last_rx_ = Clock::now();
    long gap_ms_ = 0;
};

class Station {
public:
    Station(const Options& o, const station::Database& db, Line& line)
        : opt_(o), db_(db), line_(line) {}

    void run() {
        for (;;) {
            try {
                if (opt_.silent) {
                    for (;;) line_.read_byte(-1);
                } else if (opt_.modem) {
                    command_mode();
                } else {
                    direct_mode();
                }
            } catch (const Dropped&) {
                // The modem hangs up with the line: ATO no longer resumes a call.
                data_mode_ = online_ = false;
                echo_ = verbal_ = true;
            }
        }
    }

private:
    // ---------------------------------------------------------------- lines

    // One line ended by CR (LF dropped). In data mode a "+++" surrounded by
    // a second of silence on each side throws Escaped instead.
    std::string read_line() {
        std::string s;
        for (;;) {
            int b = line_.read_byte(-1);
            if (data_mode_ && opt_.modem && b == '+' && line_.gap_ms() >= 900 && escape_follows()) {
                throw Escaped{};
            }
            if (b == '\r') return s;
            if (b != '\n') s += static_cast<char>(b);
        }
    }

    // After a guarded '+': two more and a second of silence make the escape.
    bool escape_follows() {
        for (int i = 0; i < 2; ++i) {
            int b = line_.read_byte(1000);
            if (b != '+') {
                if (b >= 0) pending_.push_back(static_cast<char>(b));
                return false;
            }
        }
        return line_.read_byte(900) < 0;
    }

    void send_line(const std::string& s) { line_.write(s + "\r\n"); }

    std::string kw(const std::string& s) const { return opt_.lower_case ? lower(s) : s; }

    // Hayes result codes: verbal (ATV1) or numeric (ATV0).
    void result(const std::string& verbal, int numeric) {
        if (verbal_) line_.write("\r\n" + verbal + "\r\n");
        else line_.write(std::to_string(numeric) + "\r");
    }

    // ---------------------------------------------------------------- modem

    void command_mode() {
        data_mode_ = false;
        std::string cmd;
        for (;;) {
            int b = line_.read_byte(-1);
            if (echo_) line_.write(std::string(1, static_cast<char>(b)));
            if (b == '\r') {
                at_command(cmd);
                cmd.clear();
            } else if (b == 8 || b == 127) {
                if (!cmd.empty()) cmd.pop_back();
            } else if (b != '\n') {
                cmd += static_cast<char>(b);
            }
        }
    }

    void at_command(const std::string& raw) {
        std::string c = upper(raw);
        size_t at = c.find("AT");
        if (at == std::string::npos) return;  // Hayes modems ignore lines without AT
        c = c.substr(at + 2);
        size_t i = 0;
        auto digits = [&] {
            std::string d;
            while (i < c.size() && c[i] >= '0' && c[i] <= '9') d += c[i++];
            return d;
        };
        while (i < c.size()) {
            char k = c[i++];
            switch (k) {
            case 'D': {
                std::string number = c.substr(i);
                dial(number);
                return;
            }
            case 'E': echo_ = digits() != "0"; break;
            case 'V': verbal_ = digits() != "0"; break;
            case 'Z': echo_ = verbal_ = true; digits(); break;
            case 'S':
                digits();
                if (i < c.size() && (c[i] == '=' || c[i] == '?')) ++i;
                digits();
                break;
            case '&': if (i < c.size()) ++i; digits(); break;
            case 'O':
                digits();
                if (online_) {
                    result("CONNECT " + opt_.connect, 1);
                    data_mode();
                    return;
                }
                break;
            case 'H': digits(); online_ = false; break;
            default: digits(); break;  // X3, L, M, Q0, ... accepted as they are
            }
        }
        result("OK", 0);
    }

    void dial(const std::string& number) {
        (void)number;
        sleep_ms(opt_.dial_delay);
        if (opt_.busy) {
            result(kw("BUSY"), 7);
            return;
        }
        if (opt_.no_carrier) {
            result(kw("NO CARRIER"), 3);
            return;
        }
        std::string speed = opt_.connect.substr(0, opt_.connect.find('/'));
        int code = speed == "1200" ? 5 : speed == "2400" ? 10 : speed == "9600" ? 12 : 1;
        result(kw("CONNECT " + opt_.connect), code);
        online_ = true;
        data_mode();
    }

    void data_mode() {
        data_mode_ = true;
        try {
            session();
            for (;;) query(read_query());  // a client may ask again
        } catch (const Escaped&) {
            data_mode_ = false;
            result("OK", 0);
        }
    }

    // ---------------------------------------------------------------- direct

    void direct_mode() {
        data_mode_ = false;
        for (;;) {
            std::string l = read_line();
            if (!(contains(l, "CONNECT") && contains(l, "NULL"))) continue;
            for (;;) {
                try {
                    session();
                    break;
                } catch (const Reopened&) {
                }
            }
        }
    }

    // ---------------------------------------------------------------- station

    void session() {
        sleep_ms(opt_.prompt_delay);
        if (opt_.burst > 0) line_.write(std::string(static_cast<size_t>(opt_.burst), '*') + "\r\n");
        prompted_twice_ = false;
        send_line(kw("SEND"));
        query(read_query());
    }

    struct Query {
        std::vector<std::string> lines;
        std::string end;  // "END QUERY1", "END QUERY3" or "MULT QUERY3"
    };

    Query read_query() {
        Query q;
        for (;;) {
            std::string l = pending_ + read_line();
            pending_.clear();
            std::string u = upper(l);
            if (u.find("END QUERY1") != std::string::npos) q.end = "END QUERY1";
            else if (u.find("END QUERY3") != std::string::npos) q.end = "END QUERY3";
            else if (u.find("MULT QUERY3") != std::string::npos) q.end = "MULT QUERY3";
            if (!q.end.empty()) return q;
            if (u.rfind("SERIAL$$$", 0) == 0) continue;
            if (contains(l, "CONNECT") && contains(l, "NULL")) {  // a new opener
                q.lines.clear();
                sleep_ms(opt_.prompt_delay);
                send_line(kw("SEND"));
                continue;
            }
            q.lines.push_back(l);
        }
    }

    void query(const Query& q) {
        station::Answer a = db_.lookup(q.lines);
        if (q.end == "MULT QUERY3") {
            multiple(a);
            return;
        }
        if (!opt_.status.empty()) a.status = opt_.status;
        std::string firm = a.firm;
        if (opt_.long_line > 0) firm = std::string(static_cast<size_t>(opt_.long_line), 'L');
        if (opt_.control_bytes) firm += std::string("\x01\x07\x08\x0b\x0c\x7f\x9b", 7);
        // A printer reset, a paper-source command and the PJL universal exit.
        if (opt_.printer_commands) firm = "ACME\x1b" "E\x1b&l0H\x1b%-12345X@PJL RDYMSG";
        if (opt_.escapes) {
            firm = "\x1b[2J\x1b[H\x1b[31;5m" + firm + "\x1b]0;title\x07\x1b[?1049l\x1b" "c";
        }
        std::string delivery = a.delivery, last = a.last;
        if (opt_.tricky_words) {
            firm = "BUSY BEE CONNECT SHOP";
            delivery = "12 TOWNSEND ST";
        }
        std::vector<std::string> reply = {a.status, a.zip9, a.carrier};
        if (q.end == "END QUERY3") {
            reply.insert(reply.end(), {firm, delivery, last, a.dp});
        }
        reply.push_back("END OF RESPONSE");
        for (size_t i = 0; i < reply.size(); ++i) {
            if (opt_.drop_mid_reply && i == 2) {
                drop_line();
                return;
            }
            if (opt_.second_prompt && !prompted_twice_ && i == 3) {
                prompted_twice_ = true;
                send_line(kw("SEND"));
                query(read_query());
                return;
            }
            sleep_ms(opt_.line_delay);
            send_line(reply[i]);
        }
    }

    void multiple(const station::Answer& a) {
        sleep_ms(opt_.line_delay);
        send_line(std::to_string(a.candidates.size()));
        for (const station::Record* r : a.candidates) {
            for (;;) {
                std::string l = read_line();
                if (contains(l, "MORE")) break;
                // A client that stopped asking (it could not store the
                // entries) opens anew: answer that, not the old count.
                if (!opt_.modem && contains(l, "CONNECT") && contains(l, "NULL")) throw Reopened{};
            }
            sleep_ms(opt_.line_delay);
            send_line(station::entry_line(*r));
        }
    }

    void drop_line() {
        if (opt_.modem && opt_.tcp_port < 0) {
            // The far end hung up: the modem reports it and leaves data mode.
            data_mode_ = false;
            online_ = false;
            result(kw("NO CARRIER"), 3);
            throw Dropped{};
        }
        // Closing a pty throws away what the far end has not read yet: give
        // the lines already sent time to cross a slow line first.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        line_.drop();
        throw Dropped{};
    }

    const Options& opt_;
    const station::Database& db_;
    Line& line_;
    bool echo_ = true, verbal_ = true, data_mode_ = false, online_ = false;
    bool prompted_twice_ = false;
    std::string pending_;
};

int to_int(const char* s, const char* what) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 0 || v > 10000000) {
        std::fprintf(stderr, "zavo-station: bad %s: %s\n", what, s);
        std::exit(2);
    }
    return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zavo-station: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--pty") o.pty_link = value();
        else if (a == "--tcp") o.tcp_port = to_int(value(), "port");
        else if (a == "--mode") {
            std::string m = value();
            if (m != "modem" && m != "direct") {
                std::fprintf(stderr, "zavo-station: --mode modem|direct\n");
                return 2;
            }
            o.modem = m == "modem";
        } else if (a == "--db") o.db = value();
        else if (a == "--log") o.log = value();
        else if (a == "--connect") o.connect = value();
        else if (a == "--dial-delay") o.dial_delay = to_int(value(), "delay");
        else if (a == "--prompt-delay") o.prompt_delay = to_int(value(), "delay");
        else if (a == "--line-delay") o.line_delay = to_int(value(), "delay");
        else if (a == "--status") o.status = value();
        else if (a == "--busy") o.busy = true;
        else if (a == "--no-carrier") o.no_carrier = true;
        else if (a == "--silent") o.silent = true;
        else if (a == "--second-prompt") o.second_prompt = true;
        else if (a == "--long-line") o.long_line = to_int(value(), "length");
        else if (a == "--control-bytes") o.control_bytes = true;
        else if (a == "--escapes") o.escapes = true;
        else if (a == "--printer-commands") o.printer_commands = true;
        else if (a == "--lower-case") o.lower_case = true;
        else if (a == "--burst") o.burst = to_int(value(), "burst");
        else if (a == "--drop-mid-reply") o.drop_mid_reply = true;
        else if (a == "--tricky-words") o.tricky_words = true;
        else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "zavo-station: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (o.db.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    station::Database db;
    std::string err;
    if (!db.load(o.db, err)) {
        std::fprintf(stderr, "zavo-station: %s\n", err.c_str());
        return 2;
    }
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Line line(o);
    Station st(o, db, line);
    try {
        st.run();
    } catch (const Stop&) {
    }
    return 0;
}
