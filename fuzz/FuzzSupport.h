#pragma once
// What the fuzz targets share: a failed expectation aborts, which libFuzzer and the replay driver both
// report as a crash (libFuzzer keeps the input).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzsupport {

inline void Expect(bool holds, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz expectation failed: %s\n", what);
    std::abort();
}

inline std::string_view Bytes(const uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// The request the server hands on: the bytes before the first zero byte.
inline std::string_view FramedRequest(std::string_view bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

}  // namespace fuzzsupport
