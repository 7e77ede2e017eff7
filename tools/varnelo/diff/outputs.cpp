// SPDX-License-Identifier: MIT
#include "outputs.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace varnelo::diff {
namespace {

// A file as the system knows it: its device and inode when it exists (the
// same through every link), else the name it would be created under.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
};

Identity identify(const std::string& path) {
    Identity id;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        return id;
    }
    // Not there yet: the directory resolved, so that a.png and ./a.png agree.
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    id.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (char* real = realpath(dir.c_str(), nullptr)) {
        id.name = std::string(real) + "/" + id.name;
        std::free(real);
    } else {
        id.name = path;
    }
    return id;
}

bool same(const Identity& a, const Identity& b) {
    if (a.exists != b.exists) return false;
    return a.exists ? a.device == b.device && a.inode == b.inode : a.name == b.name;
}

}  // namespace

bool replaces(const std::string& output, const std::string& input) {
    const Identity in = identify(input);
    return in.exists && same(identify(output), in);
}

bool checkOutputs(const Options& o, std::string& why) {
    struct Output {
        const char* option;
        const std::string& path;
    };
    const Output outputs[] = {{"--heatmap", o.heatmap},
                              {"--side-by-side", o.sideBySide},
                              {"--overlay", o.overlay}};
    constexpr int kOutputs = sizeof outputs / sizeof outputs[0];
    const Identity reference = identify(o.reference), test = identify(o.test),
                   mask = o.mask.empty() ? Identity{} : identify(o.mask);
    Identity seen[kOutputs];
    for (int i = 0; i < kOutputs; ++i) {
        const Output& out = outputs[i];
        if (out.path.empty()) continue;
        // "-" is standard output, never a file named so.
        seen[i] = out.path == "-" ? Identity{false, 0, 0, "-"} : identify(out.path);
        const Identity* inputs[] = {&reference, &test, &mask};
        const char* names[] = {"reference image", "test image", "mask"};
        for (int k = 0; k < 3; ++k)
            if (seen[i].exists && same(seen[i], *inputs[k])) {
                why = std::string(out.option) + " " + out.path + " is the " + names[k] +
                      ": an input is never overwritten";
                return false;
            }
        for (int k = 0; k < i; ++k)
            if (!outputs[k].path.empty() && same(seen[k], seen[i])) {
                why = std::string(outputs[k].option) + " and " + out.option +
                      " name the same file";
                return false;
            }
    }
    return true;
}

}  // namespace varnelo::diff
