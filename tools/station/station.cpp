// zavo-station: the far end of the lookup line.
//
// It makes a pty (and links it to a name of your choice), sits on a serial
// device, or listens on a TCP port of 127.0.0.1 and serves every
// connection at once, so that a program's COM port can point at it. In
// modem mode a Hayes-compatible modem answers first: AT commands, dialling,
// CONNECT/BUSY/NO CARRIER results, "+++" with guard times and ATH. In direct
// mode the station answers the opener "CONNECT <speed> NULL" at once.
//
// The station prompts with SEND, reads the identification and address
// lines up to END QUERY1 / END QUERY3 / MULT QUERY3 and answers from the
// demo address file or from the USPS Addresses API. Everything it receives
// is appended byte for byte to the log.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "demo_source.h"
#include "ledger.h"
#include "session.h"
#include "station_db.h"
#include "usage.h"
#include "usps_config.h"
#include "usps_source.h"

namespace {

using station::Options;

const char kVersion[] = "zavo-station (Vellicor Jr) " ZAVO_VERSION "\n";

const char kUsage[] =
    "usage: zavo-station (--pty LINK | --tty DEVICE | --tcp PORT) [--mode modem|direct]\n"
    "                    (--db FILE | --usps CONFIG) [--log FILE] [options]\n"
    "lines:\n"
    "  --pty LINK         make a pty and link LINK to its slave (prints the path)\n"
    "  --tty DEVICE       use a serial device (a null-modem cable to the program's PC)\n"
    "  --speed N          the serial device's speed in bits per second (default 2400)\n"
    "  --tcp PORT         listen on TCP PORT, one session per connection, all at\n"
    "                     once (0 picks a port; printed)\n"
    "  --bind ADDR        the IPv4 address to listen on (default 127.0.0.1, this\n"
    "                     machine only; 0.0.0.0 for every PC of the office)\n"
    "  --mode M           modem (Hayes modem in front, default) or direct\n"
    "answers:\n"
    "  --db FILE          from an address file; a bare name not in the working\n"
    "                     directory is looked for in the data directory (as\n"
    "                     --db demo-addresses.txt, the demo addresses)\n"
    "  --usps CONFIG      from the USPS Addresses API, set up by CONFIG (see zavo-station(1))\n"
    "  --check            with --usps: read and check CONFIG, print every setting in\n"
    "                     force (secrets as ***) and exit; no line, no call\n"
    "  --usage            with --usps: print the calls of this hour, day and month,\n"
    "                     the calls the cache saved, the quota left, the estimated\n"
    "                     cost and the limits, and exit; no line, no call\n"
    "  --log FILE         append every byte received, and every reason given, to FILE\n"
    "  --connect TEXT     modem result after dialling: CONNECT TEXT (default 2400)\n"
    "  --dial-delay MS    dialling time before the result (default 1500)\n"
    "  --prompt-delay MS  pause between connection and the SEND prompt (default 300)\n"
    "  --line-delay MS    pause between reply lines (default 20)\n"
    "  --reason-pause MS  pause after a reason line, so it can be read (default 3000)\n"
    "  --status CODE      answer every single query with this status code\n"
    "  --help, --version  this text; the version\n"
    "faults and test aids:\n"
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
    "  --tricky-words     reply lines that hold SEND, BUSY and CONNECT\n"
    "  --clock-file FILE  the time (epoch seconds) for the quota, the token and the\n"
    "                     cache is read from FILE instead of the system clock\n";

void on_signal(int) { station::stopping.store(true); }

// Whether --bind was given: it wins over the USPS config's bind.
bool bind_given = false;

int to_int(const char* s, const char* what) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 0 || v > 10000000) {
        std::fprintf(stderr, "zavo-station: bad %s: %s\n", what, s);
        std::exit(2);
    }
    return static_cast<int>(v);
}

bool check = false;  // --check: only read and show the USPS configuration
bool usage = false;  // --usage: only show the usage kept in the state file

Options parse(int argc, char** argv) {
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
        if (a == "--pty")
            o.pty_link = value();
        else if (a == "--tty")
            o.tty = value();
        else if (a == "--speed")
            o.speed = to_int(value(), "speed");
        else if (a == "--tcp")
            o.tcp_port = to_int(value(), "port");
        else if (a == "--bind") {
            o.bind = value();
            bind_given = true;
        }
        else if (a == "--mode") {
            std::string m = value();
            if (m != "modem" && m != "direct") {
                std::fprintf(stderr, "zavo-station: --mode modem|direct\n");
                std::exit(2);
            }
            o.modem = m == "modem";
        } else if (a == "--db")
            o.db = value();
        else if (a == "--usps")
            o.usps = value();
        else if (a == "--log")
            o.log = value();
        else if (a == "--check")
            check = true;
        else if (a == "--usage")
            usage = true;
        else if (a == "--clock-file")
            o.clock_file = value();
        else if (a == "--connect")
            o.connect = value();
        else if (a == "--dial-delay")
            o.dial_delay = to_int(value(), "delay");
        else if (a == "--prompt-delay")
            o.prompt_delay = to_int(value(), "delay");
        else if (a == "--line-delay")
            o.line_delay = to_int(value(), "delay");
        else if (a == "--reason-pause")
            o.reason_pause = to_int(value(), "pause");
        else if (a == "--status")
            o.status = value();
        else if (a == "--busy")
            o.busy = true;
        else if (a == "--no-carrier")
            o.no_carrier = true;
        else if (a == "--silent")
            o.silent = true;
        else if (a == "--second-prompt")
            o.second_prompt = true;
        else if (a == "--long-line")
            o.long_line = to_int(value(), "length");
        else if (a == "--control-bytes")
            o.control_bytes = true;
        else if (a == "--printer-commands")
            o.printer_commands = true;
        else if (a == "--escapes")
            o.escapes = true;
        else if (a == "--lower-case")
            o.lower_case = true;
        else if (a == "--burst")
            o.burst = to_int(value(), "burst");
        else if (a == "--drop-mid-reply")
            o.drop_mid_reply = true;
        else if (a == "--tricky-words")
            o.tricky_words = true;
        else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::fputs(kVersion, stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "zavo-station: unknown option %s\n%s", a.c_str(), kUsage);
            std::exit(2);
        }
    }
    if (check || usage) {
        if (o.usps.empty()) {
            std::fputs("zavo-station: --check and --usage need --usps CONFIG\n", stderr);
            std::exit(2);
        }
        return o;
    }
    int lines = !o.pty_link.empty() + !o.tty.empty() + (o.tcp_port >= 0);
    if (lines > 1) {
        std::fputs("zavo-station: one of --pty, --tty and --tcp\n", stderr);
        std::exit(2);
    }
    if (o.db.empty() == o.usps.empty()) {
        std::fprintf(stderr, "zavo-station: one of --db and --usps\n%s", kUsage);
        std::exit(2);
    }
    return o;
}

long clock_from(const std::string& file) {
    if (file.empty()) return static_cast<long>(time(nullptr));
    std::ifstream in(file);
    long t = 0;
    in >> t;
    return t;
}

int listen_tcp(const std::string& bind_to, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, bind_to.c_str(), &a.sin_addr) != 1) {
        std::fprintf(stderr, "zavo-station: --bind needs an IPv4 address, got %s\n",
                     bind_to.c_str());
        std::exit(2);
    }
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        std::perror("listen");
        std::exit(2);
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    char shown[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, shown, sizeof shown);
    std::printf("zavo-station: listening tcp:%s:%d\n", shown, ntohs(a.sin_port));
    std::fflush(stdout);
    return fd;
}

// Every connection is its own session on its own thread; they share the
// answer source (and so its token, quota and cache) and the log. Finished
// sessions are joined as new ones come; beyond kMaxSessions at once a new
// connection is closed at once.
void serve_tcp(const Options& o, station::AnswerSource& source, station::ByteLog& log) {
    constexpr size_t kMaxSessions = 256;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    int lfd = listen_tcp(o.bind, o.tcp_port);
    std::list<Worker> sessions;
    auto reap = [&] {
        for (auto it = sessions.begin(); it != sessions.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
    };
    while (!station::stopping) {
        reap();
        pollfd p{lfd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (sessions.size() >= kMaxSessions) {
            close(fd);
            continue;
        }
        // A serial line delivers each byte as it is written; without this
        // every reply line after the first waits for the peer's delayed ACK.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread t([&o, &source, &log, fd, done] {
            {
                station::Line line(fd, station::Line::Kind::tcp, log);
                station::Session s(o, source, line, log);
                try {
                    s.run();
                } catch (const station::Stop&) {
                }
            }
            done->store(true);
        });
        sessions.push_back(Worker{std::move(t), done});
    }
    close(lfd);
    for (Worker& w : sessions) w.thread.join();
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);

    std::unique_ptr<station::Database> db;
    std::unique_ptr<station::AnswerSource> source;
    station::UspsSource* usps_source = nullptr;
    std::string err;
    if (!o.db.empty()) {
        db = std::make_unique<station::Database>();
        std::string looked;
        if (!db->load(station::find_address_file(o.db, &looked), err)) {
            if (!looked.empty()) err += " (" + looked + ")";
            std::fprintf(stderr, "zavo-station: %s\n", err.c_str());
            return 2;
        }
        source = std::make_unique<station::DemoSource>(*db);
    } else {
        station::UspsConfig cfg;
        if (!station::load_usps_config(o.usps, cfg, err)) {
            std::fprintf(stderr, "zavo-station: %s\n", err.c_str());
            return 2;
        }
        // A service names its listening address in the config alone.
        if (!bind_given && !cfg.bind.empty()) o.bind = cfg.bind;
        if (o.pty_link.empty() && o.tty.empty() && o.tcp_port < 0) o.tcp_port = cfg.port;
        if (check) {
            std::printf("%s: good; the settings in force:\n%s", o.usps.c_str(),
                        station::describe_usps_config(cfg).c_str());
            return 0;
        }
        // Periods are counted in the configured zone; set before any thread.
        if (!cfg.usage.time_zone.empty()) {
            setenv("TZ", cfg.usage.time_zone.c_str(), 1);
            tzset();
        }
        if (usage) {
            station::Ledger ledger(cfg.state, cfg.hourly_quota, cfg.max_retry_after);
            ledger.load();
            const long now = clock_from(o.clock_file);
            std::fputs(station::usage_report(ledger.snapshot(now), cfg.usage, now).c_str(), stdout);
            return 0;
        }
        curl_global_init(CURL_GLOBAL_DEFAULT);
        const std::string clock_file = o.clock_file;
        auto usps = std::make_unique<station::UspsSource>(
            cfg, [clock_file] { return clock_from(clock_file); });
        if (!usps->open(err)) {
            std::fprintf(stderr, "zavo-station: %s\n", err.c_str());
            return 2;
        }
        usps_source = usps.get();
        source = std::move(usps);
    }

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    station::ByteLog log(o.log);
    if (usps_source) {
        usps_source->set_notice([&log](const std::string& text) {
            log.note(text);
            std::fprintf(stderr, "zavo-station: %s\n", text.c_str());
        });
    }
    if (o.tcp_port >= 0) {
        serve_tcp(o, *source, log);
    } else {
        std::unique_ptr<station::Line> line;
        if (!o.tty.empty()) {
            int fd = station::open_serial(o.tty, o.speed, err);
            if (fd < 0) {
                std::fprintf(stderr, "zavo-station: %s\n", err.c_str());
                return 2;
            }
            std::printf("zavo-station: line %s at %d bits/s\n", o.tty.c_str(), o.speed);
            std::fflush(stdout);
            line = std::make_unique<station::Line>(fd, station::Line::Kind::tty, log);
        } else {
            line = std::make_unique<station::Line>(o.pty_link, log);
        }
        station::Session s(o, *source, *line, log);
        try {
            s.run();
        } catch (const station::Stop&) {
        }
    }
    source.reset();
    if (!o.usps.empty()) curl_global_cleanup();
    return 0;
}
