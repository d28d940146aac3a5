/*
 * Turns script text and file contents into the bytes of a game folder through qrbasm and qrbpack,
 * and writes them with TempDir. The static functions only assemble; Script and Necemem add the
 * writing.
 */
#include "support/GameBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "qrbasm/QrbAsm.h"
#include "qrbpack/QrbPack.h"

std::string GameBuilder::AssembleScript(const std::string& source)
{
    std::vector<uint8_t> image;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the image is still returned as it stands.
    EXPECT_TRUE(qrbasm::AssembleQrb(source, image, error)) << error;
    return std::string(image.begin(), image.end());
}

std::string GameBuilder::AssembleNecemem(const std::string& source)
{
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(qrbasm::AssembleNecemem(source, image, error)) << error;
    return std::string(image.begin(), image.end());
}

void GameBuilder::Script(const std::string& relative, const std::string& source) const
{
    dir.Write(relative, AssembleScript(source));
}

void GameBuilder::Necemem(const std::string& relative, const std::string& source) const
{
    dir.Write(relative, AssembleNecemem(source));
}

void GameBuilder::Pack(const std::string& relative,
                       const std::vector<std::pair<std::string, std::string>>& files) const
{
    std::vector<qrbpack::InputFile> inputs;
    for (const auto& [name, bytes] : files)
        inputs.push_back({name, bytes});
    qrbpack::PackBytes pack;
    std::string error;
    // A failed build leaves here, so neither of the two files is written.
    ASSERT_TRUE(qrbpack::BuildPack(inputs, pack, error)) << error;
    dir.Write(relative, pack.data);
    dir.Write(relative + ".lst", pack.list);
}
