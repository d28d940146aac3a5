// qrbpack [--keys LIST,CONTENT] OUTPUT FILE...: packs the files into OUTPUT and OUTPUT.lst.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qrbpack/QrbPack.h"

namespace {

// Goes to standard output when help was asked for, to standard error when arguments are missing.
void Usage(FILE* to)
{
    std::fprintf(to,
                 "usage: qrbpack [--keys LIST,CONTENT] OUTPUT FILE...\n"
                 "  writes the data file OUTPUT (no extension added) and its list OUTPUT.lst\n"
                 "  --keys: the list and content scramble bytes (default 0x%02X,0x%02X)\n",
                 PackListKey, PackContentKey);
}

} // namespace

int main(int argc, char** argv)
{
    // Help counts only as the sole argument; with a further one, "-h" is taken as OUTPUT.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    qrbpack::Keys keys;
    int first = 1;
    // The count check ensures argv[2] exists; a lone "--keys" falls through and gets the usage.
    if (argc > 2 && std::strcmp(argv[1], "--keys") == 0) {
        if (!qrbpack::ParseKeys(argv[2], keys)) {
            std::fprintf(stderr, "qrbpack: --keys wants two bytes, LIST,CONTENT (for example 0xA7,0x3C)\n");
            return 2;
        }
        first = 3;
    }
    // OUTPUT and at least one FILE must remain: "--keys 1,2 out" leaves 4 - 3 = 1 and is refused.
    if (argc - first < 2) {
        Usage(stderr);
        return 2;
    }
    const std::string output = argv[first];
    const std::vector<std::string> inputs(argv + first + 1, argv + argc);
    std::string error;
    // Status 1 means the packing failed, 2 that the command line was wrong.
    if (!qrbpack::PackFiles(output, inputs, error, keys)) {
        std::fprintf(stderr, "qrbpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
