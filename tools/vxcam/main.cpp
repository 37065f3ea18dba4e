// vxcam: the command-line tool for cameras behind the ZIVODIZU library.
#include <cstdio>
#include <exception>

#include "commands.h"

int main(int argc, char** argv) {
    try {
        return vxcam::Run(vxcam::Arguments(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vxcam: %s\n", error.what());
        return vxcam::kExitFailure;
    }
}
