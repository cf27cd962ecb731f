#include "tuning/ScalaFile.h"

#include "tuning/TuningSettings.h"

#include <cerrno>

#if defined(_WIN32)
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tuning
{
namespace
{
std::string fileNameOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

#if ! defined(_WIN32)
class OpenFile final
{
public:
    // Non-blocking, so that opening a pipe with no writer returns at once instead of waiting for one.
    explicit OpenFile (const std::string& path) : descriptor (::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~OpenFile()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    OpenFile (const OpenFile&) = delete;
    OpenFile& operator= (const OpenFile&) = delete;

    const int descriptor;
};
#endif

std::string tooLarge (const std::string& name)
{
    return name + " is larger than 64 KiB, more than any Scala file needs";
}
} // namespace

#if defined(_WIN32)
CheckedOrError<std::string> readScalaFile (const std::string& path)
{
    const auto name = fileNameOf (path.substr (path.find_last_of ('\\') + 1));
    std::ifstream file (path, std::ios::binary);

    if (! file)
        return { std::nullopt, name + " could not be opened" };

    std::string text (TuningSettings::largestScalaText + 1, '\0');
    file.read (text.data(), (std::streamsize) text.size());
    text.resize ((size_t) file.gcount());

    if (text.size() > TuningSettings::largestScalaText)
        return { std::nullopt, tooLarge (name) };

    return { std::move (text), {} };
}
#else

CheckedOrError<std::string> readScalaFile (const std::string& path)
{
    const auto name = fileNameOf (path);
    const OpenFile file (path);

    if (file.descriptor < 0)
        return { std::nullopt, name + (errno == ENOENT ? " does not exist" : " could not be opened") };

    // What was opened is checked, not the path, which may have changed in between.
    struct stat status
    {
    };

    if (::fstat (file.descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
        return { std::nullopt, name + " is not a file (a device, a pipe or a folder)" };

    constexpr auto largest = TuningSettings::largestScalaText;
    std::string text (largest + 1, '\0');
    size_t length = 0;

    // One byte past the largest allowed tells a file that is (or has grown) too large from one just small enough.
    while (length < text.size())
    {
        const auto got = ::read (file.descriptor, text.data() + length, text.size() - length);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return { std::nullopt, name + " could not be read" };

        if (got == 0)
            break;

        length += (size_t) got;
    }

    if (length > largest)
        return { std::nullopt, tooLarge (name) };

    text.resize (length);
    return { std::move (text), {} };
}
#endif
} // namespace tuning
