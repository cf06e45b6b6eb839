// The factory that reads a port's value and builds its back-end; each
// back-end lives in a file of its own.
#include "host/devices/printers.h"

#include <sys/stat.h>

#include <string>

#include "host/devices/envelope_printer.h"
#include "host/devices/mapping.h"
#include "host/devices/printer_waits.h"
#include "host/devices/render_module.h"

namespace host {
namespace {

namespace lpt = pc::lpt;

constexpr std::string_view kNotTcp = "expected tcp:HOST:PORT";
constexpr std::string_view kNoCommand = "no command after |";

// A value that names no usable printer: the first byte reports why.
class BadSetting : public pc::PrinterBackend {
public:
    explicit BadSetting(std::string why) : why_(std::move(why)) {}
    uint8_t status() override { return lpt::kReady; }
    std::string write(uint8_t) override { return why_; }
    bool took_nothing() override { return true; }

private:
    std::string why_;
};

bool is_char_device(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

std::unique_ptr<pc::PrinterBackend> make_printer(int lpt, const char* env_value,
                                                 const PrinterLimits& limits,
                                                 const DrawerMaker& drawer) {
    std::string v = env_value ? env_value : "";
    const std::string var = "ZAVO_LPT" + std::to_string(lpt);
    if (v.empty()) return file_printer("LPT" + std::to_string(lpt) + ".PCL", limits);
    if (is_none(env_value)) return nullptr;
    if (is_envelope_value(v)) {
        EnvelopeTarget t;
        std::string why;
        if (!parse_envelope_value(v, &t, &why))
            return std::make_unique<BadSetting>(printing::failure(var + "=" + v, why));
        auto inner = t.command ? spool_printer(t.target, limits) : make_new_file_printer(t.target);
        return make_envelope_printer(
            drawer ? drawer(t.format, t.options) : module_drawer(t.format, t.options),
            std::move(inner));
    }
    if (v.rfind("tcp:", 0) == 0) {
        auto addr = tcp_address(v);
        if (!addr) return std::make_unique<BadSetting>(printing::failure(var + "=" + v, kNotTcp));
        return tcp_printer(addr->host, addr->port, limits);
    }
    if (v[0] == '|') {
        size_t start = v.find_first_not_of(' ', 1);
        if (start == std::string::npos)
            return std::make_unique<BadSetting>(printing::failure(var + "=" + v, kNoCommand));
        return spool_printer(v.substr(start), limits);
    }
    if (v.rfind("/dev/", 0) == 0 || is_char_device(v)) return device_printer(v, limits);
    return file_printer(v, limits);
}

}  // namespace host
