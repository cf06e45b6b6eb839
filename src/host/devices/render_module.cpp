#include "host/devices/render_module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <optional>

#include "host/devices/data_dir.h"
#include "render/module/module.h"

// The build gives the module's directory relative to the program's directory.
#ifndef ZAVO_MODULE_FROM_BIN
#define ZAVO_MODULE_FROM_BIN "../lib/vellicor-jr/modules"
#endif

namespace host {
namespace {

struct Loaded {
    zavo_render_job_fn entry = nullptr;
    zavo_imb_bars_fn imb = nullptr;
    std::string why;
};

// Whoever can write the module, or rename anything on its way, runs code in
// zavo. Each of path's directories and the file itself must belong to root
// or to us and be writable by nobody else; a sticky directory (/tmp) is
// fine, since others cannot rename what is ours in it. The cause comes
// first, as the notice may cut a long path. Empty when safe.
std::string unsafe_link(const std::filesystem::path& path) {
    const uid_t me = ::geteuid();
    for (std::filesystem::path at = path;; at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0) {
            return at.string() + ": " + std::strerror(errno);
        }
        if (st.st_uid != 0 && st.st_uid != me) {
            return "owned by another user (uid " + std::to_string(st.st_uid) + "): " + at.string();
        }
        const bool sticky_dir = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !sticky_dir) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            return std::string("writable by others (mode ") + mode + "): " + at.string();
        }
        if (at == at.parent_path()) return {};
    }
}

// The file to open for path, resolved so that what is checked is what is
// loaded; the reason instead when it is not safe. A bare name is left to the
// loader's own search of the system's library directories.
std::string resolve_module(const std::string& path, std::string* why) {
    if (path.find('/') == std::string::npos) return path;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path given = fs::absolute(path, ec).lexically_normal();
    if (ec) {
        *why = path + ": " + ec.message();
        return {};
    }
    char* real = ::realpath(given.c_str(), nullptr);
    if (!real) {
        *why = given.string() + ": " + std::strerror(errno);
        return {};
    }
    const std::string resolved = real;
    std::free(real);
    for (const fs::path& p : {given, fs::path(resolved)}) {
        std::string unsafe = unsafe_link(p);
        if (!unsafe.empty()) {
            *why = unsafe;
            return {};
        }
    }
    return resolved;
}

// A module stays loaded for the life of the process once it is; one that
// failed is not tried again by the same path.
Loaded load(const std::string& path) {
    static std::mutex mu;
    static std::map<std::string, Loaded> loaded;
    std::lock_guard lk(mu);
    if (path.empty()) {
        Loaded none;
        none.why = "cannot load the envelope renderer: the program's path is unknown";
        return none;
    }
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;
    Loaded l;
    std::string unsafe;
    const std::string file = resolve_module(path, &unsafe);
    void* handle = file.empty() ? nullptr : ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!unsafe.empty()) {
        l.why = "cannot load the envelope renderer: " + unsafe;
    } else if (!handle) {
        const char* e = ::dlerror();
        l.why = "cannot load the envelope renderer: " + std::string(e ? e : path);
    } else {
        l.entry = reinterpret_cast<zavo_render_job_fn>(::dlsym(handle, render::module::kEntry));
        l.imb = reinterpret_cast<zavo_imb_bars_fn>(::dlsym(handle, render::module::kImbEntry));
        if (!l.entry || !l.imb) {
            l.why = "cannot load the envelope renderer: " + path + " has no " +
                    (l.entry ? render::module::kImbEntry : render::module::kEntry);
            l.entry = nullptr;
            l.imb = nullptr;
            ::dlclose(handle);
        }
    }
    loaded[path] = l;
    return l;
}

// No exception may cross the module's C interface.
int put_file(void* context, const char* data, size_t size) noexcept {
    try {
        static_cast<std::vector<std::string>*>(context)->emplace_back(data, size);
        return 0;
    } catch (...) {
        return 1;
    }
}

}  // namespace

std::string render_module_path() {
    namespace fs = std::filesystem;
    const std::string& dir = program_directory();
    if (dir.empty()) return {};  // never a name the loader would search for
    fs::path beside = fs::path(dir) / render::module::kFileName;
    if (::access(beside.c_str(), R_OK) == 0) return beside.string();
    return (fs::path(dir) / ZAVO_MODULE_FROM_BIN / render::module::kFileName)
        .lexically_normal()
        .string();
}

namespace {

// The module at path, or at the program's own module path, looked for on
// first use rather than when the drawer or encoder is made (at start-up).
Loaded load_at(const std::optional<std::string>& path) {
    if (path) return load(*path);
    static const std::string own = render_module_path();
    return load(own);
}

JobDrawer drawer_at(envelope::Format format, const envelope::Options& options,
                    std::optional<std::string> path) {
    const std::string described = envelope::describe(options);
    return [format, described, path](const std::string& job, std::vector<std::string>* files) {
        files->clear();
        Loaded l = load_at(path);
        if (!l.entry) return l.why;
        char why[512] = "";
        if (l.entry(job.data(), job.size(), format == envelope::Format::png ? 1 : 0,
                    described.c_str(), put_file, files, why, sizeof why) != 0) {
            files->clear();
            return std::string(why);
        }
        return std::string();
    };
}

ImbBars encoder_at(std::optional<std::string> path) {
    return [path](const std::string& data, std::string* why) {
        Loaded l = load_at(path);
        if (!l.imb) {
            if (why) *why = l.why;
            return std::string();
        }
        char bars[80] = "", err[512] = "";
        if (l.imb(data.c_str(), bars, sizeof bars, err, sizeof err) != 0) {
            if (why) *why = err;
            return std::string();
        }
        return std::string(bars);
    };
}

}  // namespace

JobDrawer module_drawer(envelope::Format format, const envelope::Options& options) {
    return drawer_at(format, options, std::nullopt);
}

JobDrawer module_drawer(envelope::Format format, const envelope::Options& options,
                        std::string path) {
    return drawer_at(format, options, std::move(path));
}

ImbBars module_imb_encoder() { return encoder_at(std::nullopt); }

ImbBars module_imb_encoder(std::string path) { return encoder_at(std::move(path)); }

}  // namespace host
