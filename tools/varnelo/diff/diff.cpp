// SPDX-License-Identifier: MIT
// varnelo diff: two images compared pixel by pixel with one of the library's
// measures; statistics, a heat map and an exit status a pipeline can test.
// Two directories: every pair of files of the same relative path (folder.hpp).
// One pair's comparison (pair.hpp) is printed here.
#include <cstdio>

#include "arguments.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "folder.hpp"
#include "html_report.hpp"
#include "options.hpp"
#include "output.hpp"
#include "outputs.hpp"
#include "pair.hpp"
#include "platform.hpp"
#include "pool.hpp"
#include "report.hpp"
#include "text.hpp"

namespace varnelo {
namespace {

using namespace diff;

int unusable(const std::string& message) { return usageError("diff", message); }

int run(const Options& o) {
    std::string why;
    if (!checkOutputs(o, why)) return unusable(why);
    if (!o.report.empty() && !prepareReport(o, why)) return unusable(why);
    Pool::instance(o.threads);  // the first call sizes the pool
    // A picture on standard output: the report goes to standard error.
    if (o.heatmap == "-" || o.sideBySide == "-" || o.overlay == "-")
        emitToStandardError();
    const PairResult r =
        comparePair(o, o.report.empty() ? "" : reportPicturePrefix(o, 0));
    if (!r.error.empty()) return unusable(r.error);
    report(o, r.reference, r.test, *r.stats, r.scale, r.verdicts, r.passed);
    for (const std::string& e : r.writeErrors)
        std::fputs(cat("varnelo diff: ", e, "\n").c_str(), stderr);
    if (o.report.empty()) return r.status();
    HtmlReport html(o);
    html.add(reportEntry(o, o.test, r, 0));
    if (!html.write(why)) {
        std::fputs(cat("varnelo diff: ", why, "\n").c_str(), stderr);
        return kNotWritten;
    }
    return r.status();
}

}  // namespace

int runDiff(int argc, char** argv) {
    Options o;
    std::string why;
    if (!parseOptions(argc, argv, o, why)) return usageError("diff", why, true);
    if (o.help) {
        emit(kDiffHelp);
        return kPassed;
    }
    keepFreedMemory();
    switch (inputKind(o, why)) {
        case Inputs::Files:
            return run(o);
        case Inputs::Directories:
            return runFolders(o);
        case Inputs::Mixed:
            break;
    }
    return usageError("diff", why);
}

}  // namespace varnelo
