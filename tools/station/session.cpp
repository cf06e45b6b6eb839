#include "session.h"
#include "text.h"

#include <cstdio>
#include <vector>

namespace station {
namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
bool contains(const std::string& line, const char* kw) {
    return upper(line).find(kw) != std::string::npos;
}

}  // namespace

struct Session::Query {
    std::vector<std::string> lines;
    std::string end;  // "END QUERY1", "END QUERY3" or "MULT QUERY3"
};

void Session::run() {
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
            if (line_.kind() == Line::Kind::tcp) return;
            // The modem hangs up with the line: ATO no longer resumes a call.
            data_mode_ = online_ = false;
            echo_ = verbal_ = true;
        }
    }
}

// ---------------------------------------------------------------- lines

// One line ended by CR (LF dropped). In data mode a "+++" surrounded by
// a second of silence on each side throws Escaped instead. The program's
// lines are at most 999 bytes; a longer one is cut there, so a peer on the
// network cannot make the station hold an endless line.
std::string Session::read_line() {
    constexpr size_t kMaxLine = 999;
    std::string s;
    for (;;) {
        int b = line_.read_byte(-1);
        if (data_mode_ && opt_.modem && b == '+' && line_.gap_ms() >= 900 && escape_follows()) {
            throw Escaped{};
        }
        if (b == '\r') return s;
        if (b != '\n' && s.size() < kMaxLine) s += static_cast<char>(b);
    }
}

// After a guarded '+': two more and a second of silence make the escape.
bool Session::escape_follows() {
    for (int i = 0; i < 2; ++i) {
        int b = line_.read_byte(1000);
        if (b != '+') {
            if (b >= 0) pending_.push_back(static_cast<char>(b));
            return false;
        }
    }
    return line_.read_byte(900) < 0;
}

std::string Session::kw(const std::string& s) const { return opt_.lower_case ? lower(s) : s; }

// Hayes result codes: verbal (ATV1) or numeric (ATV0).
void Session::result(const std::string& verbal, int numeric) {
    if (verbal_)
        line_.write("\r\n" + verbal + "\r\n");
    else
        line_.write(std::to_string(numeric) + "\r");
}

// ---------------------------------------------------------------- modem

// A Hayes modem's command buffer holds 40 characters; what comes after
// them, up to the CR, is not kept.
void Session::command_mode() {
    constexpr size_t kCommandBuffer = 40;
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
        } else if (b != '\n' && cmd.size() < kCommandBuffer) {
            cmd += static_cast<char>(b);
        }
    }
}

void Session::at_command(const std::string& raw) {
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
        case 'Z':
            echo_ = verbal_ = true;
            digits();
            break;
        case 'S':
            digits();
            if (i < c.size() && (c[i] == '=' || c[i] == '?')) ++i;
            digits();
            break;
        case '&':
            if (i < c.size()) ++i;
            digits();
            break;
        case 'O':
            digits();
            if (online_) {
                result("CONNECT " + opt_.connect, 1);
                data_mode();
                return;
            }
            break;
        case 'H':
            digits();
            online_ = false;
            break;
        default: digits(); break;  // X3, L, M, Q0, ... accepted as they are
        }
    }
    result("OK", 0);
}

void Session::dial(const std::string& number) {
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

void Session::data_mode() {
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

void Session::direct_mode() {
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

void Session::session() {
    sleep_ms(opt_.prompt_delay);
    if (opt_.burst > 0) line_.write(std::string(static_cast<size_t>(opt_.burst), '*') + "\r\n");
    prompted_twice_ = false;
    send_line(kw("SEND"));
    query(read_query());
}

// The program sends its identification and at most seven address lines;
// of a longer query only the last lines are kept, the address among them.
Session::Query Session::read_query() {
    constexpr size_t kQueryLines = 16;
    Query q;
    for (;;) {
        std::string l = pending_ + read_line();
        pending_.clear();
        std::string u = upper(l);
        if (u.find("END QUERY1") != std::string::npos)
            q.end = "END QUERY1";
        else if (u.find("END QUERY3") != std::string::npos)
            q.end = "END QUERY3";
        else if (u.find("MULT QUERY3") != std::string::npos)
            q.end = "MULT QUERY3";
        if (!q.end.empty()) return q;
        if (u.rfind("SERIAL$$$", 0) == 0) continue;
        if (contains(l, "CONNECT") && contains(l, "NULL")) {  // a new opener
            q.lines.clear();
            sleep_ms(opt_.prompt_delay);
            send_line(kw("SEND"));
            continue;
        }
        if (q.lines.size() == kQueryLines) q.lines.erase(q.lines.begin());
        q.lines.push_back(l);
    }
}

void Session::query(const Query& q) {
    if (q.end == "MULT QUERY3") {
        multiple(q);
        return;
    }
    Reply a = source_.answer(q.lines);
    if (!a.reason.empty()) {
        line_.flush_log();
        log_.note(a.reason);
        std::fprintf(stderr, "zavo-station: %s\n", a.reason.c_str());
        a.delivery = a.reason;
    }
    if (!opt_.status.empty()) a.status = opt_.status;
    std::string firm = a.firm;
    if (opt_.long_line > 0) firm = std::string(static_cast<size_t>(opt_.long_line), 'L');
    if (opt_.control_bytes) firm += std::string("\x01\x07\x08\x0b\x0c\x7f\x9b", 7);
    // A printer reset, a paper-source command and the PJL universal exit.
    if (opt_.printer_commands)
        firm =
            "ACME\x1b"
            "E\x1b&l0H\x1b%-12345X@PJL RDYMSG";
    if (opt_.escapes) {
        firm = "\x1b[2J\x1b[H\x1b[31;5m" + firm +
               "\x1b]0;title\x07\x1b[?1049l\x1b"
               "c";
    }
    std::string delivery = a.delivery, last = a.last;
    if (opt_.tricky_words) {
        firm = "BUSY BEE CONNECT SHOP";
        delivery = "12 TOWNSEND ST";
    }
    std::vector<std::string> reply = {a.status, a.zip9, a.carrier};
    const bool full = q.end == "END QUERY3";
    if (full) reply.insert(reply.end(), {firm, delivery, last, a.dp});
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
        // The reason stays in the status window until the next line.
        if (full && i == 4 && !a.reason.empty()) sleep_ms(opt_.reason_pause);
    }
}

void Session::multiple(const Query& q) {
    std::vector<std::string> entries = source_.entries(q.lines);
    sleep_ms(opt_.line_delay);
    send_line(std::to_string(entries.size()));
    for (const std::string& e : entries) {
        for (;;) {
            std::string l = read_line();
            if (contains(l, "MORE")) break;
            // A client that stopped asking (it could not store the
            // entries) opens anew: answer that, not the old count.
            if (!opt_.modem && contains(l, "CONNECT") && contains(l, "NULL")) throw Reopened{};
        }
        sleep_ms(opt_.line_delay);
        send_line(e);
    }
}

void Session::drop_line() {
    if (opt_.modem && line_.kind() != Line::Kind::tcp) {
        // The far end hung up: the modem reports it and leaves data mode.
        data_mode_ = false;
        online_ = false;
        result(kw("NO CARRIER"), 3);
        throw Dropped{};
    }
    // Closing a pty throws away what the far end has not read yet: give
    // the lines already sent time to cross a slow line first.
    sleep_ms(1000);
    line_.drop();
    throw Dropped{};
}

}  // namespace station
