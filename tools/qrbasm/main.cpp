// qrbasm [--qrb | --qrd] [-o OUT] FILE: assembles a script or the variable file.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "qrbasm/QrbAsm.h"

namespace {

// The return value is the exit status for a bad command line, so callers can write "return
// Usage()"; --help drops it and exits with 0.
int Usage()
{
    std::fprintf(stderr,
                 "usage: qrbasm [--qrb | --qrd] [-o OUT] FILE\n"
                 "  --qrb  assemble a script (the default)\n"
                 "  --qrd  assemble the variable file; also chosen by an OUT ending in .QRD\n"
                 "         or a FILE ending in .qrds\n"
                 "  -o     output path (default: FILE with its extension replaced by .QRB or .QRD)\n");
    return 2;
}

// Folds A to Z on both sides and compares byte by byte, so "X.QRD" ends with ".qrd". Other bytes
// have to match exactly.
bool EndsWithNoCase(const std::string& s, const std::string& suffix)
{
    if (s.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char a = s[s.size() - suffix.size() + i];
        char b = suffix[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = char(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

std::string ReplaceExtension(const std::string& path, const std::string& ext)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot counts as an extension only inside the last path part and not as its first character:
    // "a.b/c" and "a/.c" get ext appended, "a/b.c" has ".c" replaced. Without a slash, npos + 1
    // wraps to 0, so the last test also covers a path like ".c".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path + ext;
    return path.substr(0, dot) + ext;
}

bool ReadSource(const std::string& path, std::string& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart, so a
    // partly read source counts as a failure.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::string input, output;
    int mode = 0; // 0 undecided, 1 script, 2 variable file
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o") {
            if (i + 1 >= argc || !output.empty())
                return Usage();
            output = argv[++i];
        } else if (arg == "--qrb") {
            mode = 1;
        } else if (arg == "--qrd") {
            mode = 2;
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            if (!input.empty())
                return Usage();
            input = arg;
        }
    }
    if (input.empty())
        return Usage();
    // With no explicit mode the output name decides first, and the input name only when -o is
    // absent.
    if (mode == 0) {
        if (!output.empty())
            mode = EndsWithNoCase(output, ".qrd") ? 2 : 1;
        else
            mode = EndsWithNoCase(input, ".qrds") ? 2 : 1;
    }
    if (output.empty()) {
        output = ReplaceExtension(input, mode == 2 ? ".QRD" : ".QRB");
        // Happens when the source already bears the target extension: "a.QRB" in script mode maps
        // to itself.
        if (output == input) {
            std::fprintf(stderr, "qrbasm: %s: the output would replace the source; give -o\n",
                         input.c_str());
            return 1;
        }
    }

    std::string source;
    if (!ReadSource(input, source)) {
        std::fprintf(stderr, "qrbasm: cannot read %s\n", input.c_str());
        return 1;
    }

    std::vector<uint8_t> image;
    std::string error;
    const bool ok = mode == 2 ? qrbasm::AssembleNecemem(source, image, error)
                              : qrbasm::AssembleQrb(source, image, error);
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), error.c_str());
        return 1;
    }

    // The output is opened, and so truncated, after assembly has succeeded; a source with errors
    // leaves an earlier output file as it was.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    out.close();
    // Tested after close, because close flushes the last buffered bytes and a full disk may show
    // up only there. The stream keeps an earlier open or write failure too, so one test covers all
    // three steps.
    if (!out) {
        std::fprintf(stderr, "qrbasm: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
