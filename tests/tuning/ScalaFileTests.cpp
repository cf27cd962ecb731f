// Reading a Scala file: only a regular file is read, never past the largest text the tuning keeps, and
// never waiting: a link to a device that never ends, a pipe without a writer and a file one byte too large
// are refused in words that name them.

#include "tuning/ScalaFile.h"
#include "tuning/TuningSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class ScratchFolder final
{
public:
    ScratchFolder()
    {
        std::string pattern = "/tmp/kaldro5-scala-XXXXXX";
        path = ::mkdtemp (pattern.data()) != nullptr ? pattern : std::string();
    }
    ~ScratchFolder()
    {
        if (! path.empty())
            std::system (("rm -rf '" + path + "'").c_str());
    }

    std::string file (const std::string& name, const std::string& text) const
    {
        std::ofstream (path + "/" + name, std::ios::binary) << text;
        return path + "/" + name;
    }

    std::string path;
};

TEST (ScalaFile, ARegularFileUpToTheLargestTextIsReadWhole)
{
    ScratchFolder folder;
    ASSERT_FALSE (folder.path.empty());
    const std::string largest (tuning::TuningSettings::largestScalaText, '!');

    for (const auto& text : { std::string ("a scale\n1\n2/1\n"), std::string ("a\r\nscale\r\n"), largest })
    {
        const auto read = tuning::readScalaFile (folder.file ("scale.scl", text));
        ASSERT_TRUE (read.value.has_value()) << read.error;
        EXPECT_EQ (*read.value, text);
    }

    // A link to a file is followed.
    const auto target = folder.file ("target.scl", "linked\n1\n2/1\n");
    ASSERT_EQ (::symlink (target.c_str(), (folder.path + "/link.scl").c_str()), 0);
    const auto linked = tuning::readScalaFile (folder.path + "/link.scl");
    ASSERT_TRUE (linked.value.has_value()) << linked.error;
    EXPECT_EQ (*linked.value, "linked\n1\n2/1\n");
}

TEST (ScalaFile, WhatIsNoFileOrTooLargeIsRefusedAtOnceNamingIt)
{
    ScratchFolder folder;
    ASSERT_FALSE (folder.path.empty());

    ASSERT_EQ (::symlink ("/dev/zero", (folder.path + "/zero.scl").c_str()), 0);
    ASSERT_EQ (::mkfifo ((folder.path + "/pipe.kbm").c_str(), 0600), 0);
    folder.file ("large.scl", std::string (tuning::TuningSettings::largestScalaText + 1, '!'));
    ::mkdir ((folder.path + "/folder.scl").c_str(), 0700);

    for (const auto* name : { "zero.scl", "pipe.kbm", "large.scl", "folder.scl", "missing.scl" })
    {
        const auto read = tuning::readScalaFile (folder.path + "/" + name);
        EXPECT_FALSE (read.value.has_value()) << name;
        EXPECT_NE (read.error.find (name), std::string::npos) << read.error;
    }
}
} // namespace
