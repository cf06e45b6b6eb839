// zavo: prints No. 10 envelopes with the POSTNET barcode and looks up ZIP+4
// codes over a serial line.
#include "host/host.h"
#include "info/sell.h"
#include "kit/kit.h"
#include "pc/dos.h"
#include "settings/record.h"
#include "shell/entry.h"

int main(int argc, char** argv) {
    if (!host::start()) return 1;
    clrscrn();
    videoinit();
    int adapter = vidtype();
    if (adapter == 1 || adapter == 4 || adapter == 2) setvparam(3);
    hidecur();
    zavo::parse_cmd_line(argc, argv);
    zavo::read_default();
    if (searchpath("ZAVOINFO.DAT").empty()) {
        zavo::no_file();
        kit_flush();
        host::stop(true);
        return 0;
    }
    zavo::main_screen();
    gotoxy(1, 1);
    cclrscrn(7);
    kit_flush();
    host::stop(true);
    return 0;
}
