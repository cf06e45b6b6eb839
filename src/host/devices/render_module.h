// zavo draws PDF and PNG envelopes and encodes IMbs through the renderer
// module (render/module/module.h), loaded the first time it is needed: a
// program that prints PCL with POSTNET never loads cairo, libzint and theirs.
#pragma once
#include <functional>
#include <string>

#include "host/devices/envelope_printer.h"

namespace host {

// Where the module is looked for: beside the program (a build tree), then in
// the private library directory relative to the program's bin/ (an install).
std::string render_module_path();

// A drawer that loads the module at path (without one, at
// render_module_path(), found then) on its first job and draws through it.
// A module that does not load or lacks its entry fails each job with why.
JobDrawer module_drawer(envelope::Format format, const envelope::Options& options);
JobDrawer module_drawer(envelope::Format format, const envelope::Options& options,
                        std::string path);

// An IMb encoder (zavo::ImbEncoder's form: data to the 65 bar letters, or
// empty with *why) that loads the module the same way on its first code.
using ImbBars = std::function<std::string(const std::string& data, std::string* why)>;
ImbBars module_imb_encoder();
ImbBars module_imb_encoder(std::string path);

}  // namespace host
