// SPDX-License-Identifier: MIT
// A subcommand's command line: options anywhere, `--name=value` or
// `--name value`, `--` ends them; negative numbers are positional.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace varnelo {

struct OptionRule {
    const char* name;
    bool takesValue;
    bool repeatable = false;        // otherwise given twice is an error
    const char* oldName = nullptr;  // the 1.0 spelling, still read with a warning
};

struct Option {
    std::string name, value;
};

// The options every subcommand takes besides its own.
struct Common {
    bool json = false, noColor = false, help = false;
};

struct Arguments {
    std::vector<Option> options;  // in the order given
    std::vector<std::string> positional;
    Common common;
    std::vector<std::string> oldNames;  // old spellings given, to warn of
};

// Splits argv into options and positional arguments by the subcommand's
// rules plus --json, --no-color and --help (-h).  An unknown option, one
// without its value, a value given to a flag, or an option repeated that is
// not repeatable: false, `why` saying which.  An option given by its old
// name is stored under its name.
bool splitArguments(int argc, char** argv, std::vector<OptionRule> rules, Arguments& out,
                    std::string& why);

// Prints "varnelo COMMAND: warning: OLD is deprecated; use NEW" on standard
// error for each old spelling the command line used.
void warnOldNames(const char* command, const std::vector<OptionRule>& rules,
                  const Arguments& args);

// Checks the count of positional arguments against their names.
bool checkPositional(const std::vector<std::string>& positional,
                     std::initializer_list<const char*> names, std::string& why);

// Prints "varnelo COMMAND: MESSAGE" on standard error, with a pointer to
// the command's help when `hint`, and gives the usage status.
int usageError(const char* command, const std::string& message, bool hint = false);

}  // namespace varnelo
