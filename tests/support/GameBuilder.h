#pragma once
#include <string>
#include <vector>

#include "support/TempDir.h"

// Builds a game folder for a test: scripts and the variable file from qrbasm text, packs from
// qrbpack, all inside one temporary folder. Failures to assemble fail the test at once.
class GameBuilder {
public:
    explicit GameBuilder(const TempDir& folder) : dir(folder) {}

    // Assembles a script and writes it at the relative path (for example "INIT.QRB" or
    // "qrb/INIT.QRB").
    void Script(const std::string& relative, const std::string& source) const;
    void Necemem(const std::string& relative, const std::string& source) const;
    // The assembled bytes, for packs and tests that write files themselves.
    static std::string AssembleScript(const std::string& source);
    static std::string AssembleNecemem(const std::string& source);
    // Builds a pack from (file name, bytes) pairs and writes relative and relative + ".lst".
    void Pack(const std::string& relative, const std::vector<std::pair<std::string, std::string>>& files) const;

private:
    const TempDir& dir;
};
