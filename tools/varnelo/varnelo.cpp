// SPDX-License-Identifier: MIT
// varnelo: the library's conversions and comparisons on colours typed at the
// command line.  Every figure printed is what the library returned, written
// with nine significant digits so that it reads back as the same float.
#include <cstdio>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "output.hpp"
#include "platform.hpp"
#include "status.hpp"
#include "text.hpp"

namespace {

using namespace varnelo;

// The subcommands, in the order `varnelo --help` lists them.  Adding one is
// adding its row: the name, its entry point (given the arguments after the
// name; it must answer --help) and its lines in the overview.
struct Subcommand {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* overview;
};

const Subcommand kSubcommands[] = {
    {"convert", runConvert,
     "  convert COLOR [--no-floor]           the record Rgb2Cmyk_Max fills\n"},
    {"compare", runCompare,
     "  compare A B [--alternative COLOR]... [--compare-type N]\n"
     "                                       every measure of B against A\n"
     "  compare --batch FILE                 one comparison per line, as CSV\n"},
    {"gray", runGray,
     "  gray LEVEL REFERENCE                 a gray level against a density\n"},
    {"diff", runDiff,
     "  diff REFERENCE TEST [--measure M]    two images, pixel by pixel\n"},
    {"nearest", runNearest,
     "  nearest --palette FILE COLOR... [--k N] [--measure M]\n"
     "                                       the k best colours of a palette\n"},
    {"remap", runRemap,
     "  remap IMAGE --palette FILE OUT.png   every pixel to its nearest palette "
     "colour\n"},
};

const Subcommand* findSubcommand(std::string_view name) {
    for (const Subcommand& s : kSubcommands)
        if (name == s.name) return &s;
    return nullptr;
}

std::string overview() {
    std::string text =
        "usage: varnelo COMMAND [ARGUMENTS] [--json] [--no-color]\n"
        "\n"
        "The Varnelo colour library's conversions and comparisons, on colours\n"
        "given as " VARNELO_COLOUR_FORMS
        ".\n"
        "\n"
        "commands:\n";
    for (const Subcommand& s : kSubcommands) text += s.overview;
    return text +
           "\n"
           "  varnelo help COMMAND     a command's options (or varnelo COMMAND --help)\n"
           "  varnelo --version        the version\n"
           "\n" +
           kStatusHelp;
}

int unknownCommand(const char* name) {
    std::fprintf(stderr, "varnelo: unknown command %s (see varnelo --help)\n",
                 quoted(name).c_str());
    return kUsageError;
}

int unexpected(const char* argument) {
    std::fprintf(stderr, "varnelo: unexpected argument %s (see varnelo --help)\n",
                 quoted(argument).c_str());
    return kUsageError;
}

// Runs what the command line asks for; `name` is the subcommand that ran.
int dispatch(int argc, char** argv, const char*& name) {
    if (argc < 2) {
        std::fprintf(stderr, "varnelo: missing command (see varnelo --help)\n");
        return kUsageError;
    }
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        if (argc > 3) return unexpected(argv[3]);
        if (argc == 2) {
            emit(overview());
            return kDone;
        }
        const Subcommand* s = findSubcommand(argv[2]);
        if (s == nullptr) return unknownCommand(argv[2]);
        name = s->name;
        char helpOption[] = "--help";
        char* helpArgs[] = {helpOption, nullptr};
        return s->run(1, helpArgs);
    }
    if (first == "--version") {
        if (argc > 2) return unexpected(argv[2]);
        emit("varnelo " VARNELO_TOOL_VERSION "\n");
        return kDone;
    }
    const Subcommand* s = findSubcommand(first);
    if (s == nullptr) return unknownCommand(argv[1]);
    name = s->name;
    return s->run(argc - 2, argv + 2);
}

}  // namespace

int main(int argc, char** argv) {
    prepareStandardStreams();
    const char* name = nullptr;
    const int status = dispatch(argc, argv, name);
    // Whatever is still buffered: a failure here is a failure of the command.
    if (status != kWriteFailed && !flushOutput()) return writeFailure(name);
    return status;
}
