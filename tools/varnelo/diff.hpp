// SPDX-License-Identifier: MIT
// varnelo diff: two images compared pixel by pixel with one of the library's
// measures; statistics, a heat map and an exit status a pipeline can test.
#pragma once

int runDiff(int argc, char** argv);
