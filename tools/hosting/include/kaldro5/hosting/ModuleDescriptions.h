#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kaldro5::hosting
{

/** What a module's factory says about its maker. */
struct FactoryDescription
{
    std::string vendor;
    std::string url;
    std::string email;
    int32_t flags = 0;
};

/** One class a factory can create, with its texts already converted to UTF-8. */
struct ClassDescription
{
    std::array<uint8_t, 16> classId {};
    int32_t cardinality = 0;
    std::string category;
    std::string name;
    uint32_t classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
};

} // namespace kaldro5::hosting
