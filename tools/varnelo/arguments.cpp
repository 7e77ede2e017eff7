// SPDX-License-Identifier: MIT
#include "arguments.hpp"

#include <cstdio>
#include <string_view>

#include "colour_parse.hpp"
#include "status.hpp"
#include "text.hpp"

namespace varnelo {

namespace {

bool looksLikeNumber(std::string_view text) {
    float ignored;
    return text.size() > 1 && text[0] == '-' && parseNumber(text, ignored);
}

}  // namespace

bool splitArguments(int argc, char** argv, std::vector<OptionRule> rules, Arguments& out,
                    std::string& why) {
    rules.push_back({"--json", false});
    rules.push_back({"--no-color", false});
    rules.push_back({"--help", false});
    std::vector<bool> seen(rules.size(), false);
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || looksLikeNumber(arg)) {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg == "-h" ? "--help" : arg, value;
        bool inlineValue = false;
        const std::size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        std::size_t r = 0;
        while (r < rules.size() && name != rules[r].name &&
               (rules[r].oldName == nullptr || name != rules[r].oldName))
            ++r;
        if (r == rules.size()) {
            why = cat("unknown option ", quoted(arg));
            return false;
        }
        const OptionRule& rule = rules[r];
        if (name != rule.name) {
            out.oldNames.push_back(name);
            name = rule.name;
        }
        if (seen[r] && !rule.repeatable) {
            why = cat("option ", name, " given more than once");
            return false;
        }
        seen[r] = true;
        if (rule.takesValue && !inlineValue) {
            if (i + 1 >= argc) {
                why = cat("option ", name, " needs a value");
                return false;
            }
            value = argv[++i];
        } else if (!rule.takesValue && inlineValue) {
            why = cat("option ", name, " takes no value");
            return false;
        }
        if (name == "--json") out.common.json = true;
        if (name == "--no-color") out.common.noColor = true;
        if (name == "--help") out.common.help = true;
        out.options.push_back({name, value});
    }
    return true;
}

void warnOldNames(const char* command, const std::vector<OptionRule>& rules,
                  const Arguments& args) {
    for (const OptionRule& rule : rules)
        for (const std::string& old : args.oldNames)
            if (rule.oldName != nullptr && old == rule.oldName)
                std::fprintf(stderr, "varnelo %s: warning: %s is deprecated; use %s\n",
                             command, rule.oldName, rule.name);
}

bool checkPositional(const std::vector<std::string>& positional,
                     std::initializer_list<const char*> names, std::string& why) {
    if (positional.size() < names.size()) {
        why = cat("missing argument ", names.begin()[positional.size()]);
        return false;
    }
    if (positional.size() > names.size()) {
        why = cat("unexpected argument ", quoted(positional[names.size()]));
        return false;
    }
    return true;
}

int usageError(const char* command, const std::string& message, bool hint) {
    std::fprintf(stderr, "varnelo %s: %s%s%s%s\n", command, message.c_str(),
                 hint ? " (see varnelo " : "", hint ? command : "",
                 hint ? " --help)" : "");
    return kUsageError;
}

}  // namespace varnelo
