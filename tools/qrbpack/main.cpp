// qrbpack OUTPUT FILE...: packs the files into OUTPUT and OUTPUT.lst.
#include <cstdio>
#include <string>
#include <vector>

#include "qrbpack/QrbPack.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: qrbpack OUTPUT FILE...\n"
                             "  writes the data file OUTPUT (no extension added) and its list OUTPUT.lst\n");
        return 2;
    }
    const std::string output = argv[1];
    const std::vector<std::string> inputs(argv + 2, argv + argc);
    std::string error;
    if (!qrbpack::PackFiles(output, inputs, error)) {
        std::fprintf(stderr, "qrbpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
