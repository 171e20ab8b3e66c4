#pragma once

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

// Runs this benchmark again on an X display of its own (xvfb-run -a, never a fixed number) unless
// it already is; returns only in the relaunched process, or when xvfb-run cannot start.
inline bool runOnOwnDisplay(char** argv) {
    if (std::getenv("ORVANE_BENCH_DISPLAY"))
        return true;
    setenv("ORVANE_BENCH_DISPLAY", "1", 1);
    std::vector<char*> arguments{const_cast<char*>("xvfb-run"),
                                 const_cast<char*>("-a"),
                                 const_cast<char*>("-s"),
                                 const_cast<char*>("-screen 0 1280x1024x24"),
                                 argv[0],
                                 nullptr};
    execvp("xvfb-run", arguments.data());
    std::perror("xvfb-run");
    return false;
}
