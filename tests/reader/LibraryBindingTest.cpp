// The built library as a caller binds it: loaded at run time, every declared name looked up undecorated, and
// an export called through a pointer of the declared type (the stdcall convention on 32-bit Windows).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/src/ReaderCore.h"
#include "tests/support/ReaderFixture.h"

namespace kx720 {
namespace {

// The export names in the order the header declares them.
std::vector<std::string> DeclaredNames()
{
    // If the header cannot be opened, the loop below ends at once and the list stays empty, which
    // the count check in the test reports.
    std::ifstream header(KX720_READER_HEADER);
    // Matches declarations that start in the first column and have their name and opening
    // parenthesis on the same line. One laid out differently is missed and makes the count differ.
    const std::regex declaration("^KX720_EXPORT int32_t KX720_CALL ([A-Za-z0-9_]+)\\(");
    std::vector<std::string> names;
    std::smatch match;
    // The match refers into the line, so the name is copied out before the next read overwrites
    // it.
    for (std::string line; std::getline(header, line);)
        if (std::regex_search(line, match, declaration))
            names.push_back(match[1]);
    return names;
}

// Owns the library handle for the length of a test. Pointers from Find must not be used after the
// object is gone, since its destructor releases the library.
class LoadedLibrary {
public:
#ifdef _WIN32
    // Found beside the test program, where the build copies it, as a Windows program finds its DLLs.
    LoadedLibrary()
        : FHandle(::LoadLibraryA("KX720Reader.dll"))
    {
    }
    ~LoadedLibrary()
    {
        if (FHandle)
            ::FreeLibrary(FHandle);
    }
    void* Find(const std::string& name) const
    {
        return reinterpret_cast<void*>(::GetProcAddress(FHandle, name.c_str()));
    }
#else
    // RTLD_NOW resolves the library's undefined symbols during loading, so a missing one fails
    // here and not in a later call. RTLD_LOCAL keeps its symbols out of the lookups of other
    // libraries.
    LoadedLibrary()
        : FHandle(::dlopen(KX720_READER_LIBRARY, RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~LoadedLibrary()
    {
        if (FHandle)
            ::dlclose(FHandle);
    }
    void* Find(const std::string& name) const
    {
        return ::dlsym(FHandle, name.c_str());
    }
#endif
    // To be checked before Find, which passes the handle on as it is; with a null handle the
    // lookup would not be in this library.
    bool Loaded() const
    {
        return FHandle != nullptr;
    }
    // A copy would release the same handle a second time.
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

private:
#ifdef _WIN32
    HMODULE FHandle;
#else
    void* FHandle;
#endif
};

class LibraryBindingTest : public ReaderFixture {};

TEST_F(LibraryBindingTest, EveryDeclaredNameIsFoundUndecorated)
{
    const LoadedLibrary library;
    ASSERT_TRUE(library.Loaded());
    const std::vector<std::string> names = DeclaredNames();
    // Without this check an empty or shortened list would let the loop below pass.
    ASSERT_EQ(names.size(), size_t{KX720_READER_EXPORT_COUNT});
    for (const std::string& name : names)
        EXPECT_NE(library.Find(name), nullptr) << name;
    // The stdcall form of the name on 32-bit Windows: an underscore, the name, and the 4 bytes its
    // one pointer argument takes.
    EXPECT_EQ(library.Find("_ReadRFID@4"), nullptr) << "no decorated twin";
}

TEST_F(LibraryBindingTest, ExportsCalledThroughTheLoadedLibraryReachTheReader)
{
    const LoadedLibrary library;
    ASSERT_TRUE(library.Loaded());
    using CardExport = int32_t(KX720_CALL*)(uint8_t*);
    using TextExport = int32_t(KX720_CALL*)(char*);
    using ModeExport = int32_t(KX720_CALL*)(int32_t);
    const auto readRfid = reinterpret_cast<CardExport>(library.Find("ReadRFID"));
    const auto pbReadRfid = reinterpret_cast<TextExport>(library.Find("pbReadRFID"));
    const auto openReader = reinterpret_cast<ModeExport>(library.Find("OpenReader"));
    const auto closeReader = reinterpret_cast<int32_t(KX720_CALL*)(void)>(library.Find("CloseReader"));
    ASSERT_TRUE(readRfid && pbReadRfid && openReader && closeReader);

    PlaceTag({0x0A, 0x1B, 0x2C, 0x3D});
    uint8_t card[4] = {};
    EXPECT_EQ(readRfid(card), KX720_RC_OK);
    EXPECT_EQ(std::vector<uint8_t>(card, card + 4), (std::vector<uint8_t>{0x3D, 0x2C, 0x1B, 0x0A}));
    char text[9] = {};
    EXPECT_EQ(pbReadRfid(text), KX720_RC_OK);
    EXPECT_EQ(std::string(text), "0A1B2C3D");
    EXPECT_EQ(openReader(1), 1);
    EXPECT_EQ(closeReader(), KX720_RC_OK);
    EXPECT_EQ(CommandCodes(), (std::vector<uint8_t>{cmdLogin, cmdReadTagId, cmdLogin, cmdReadTagId, cmdSound}));
    EXPECT_EQ(Bytes(Commands()[0], 0, 7), (std::vector<uint8_t>{1, cmdLogin, LoginCode[0], LoginCode[1], LoginCode[2],
                                                                LoginCode[3], LoginCode[4]}));
}

// A caller built against an earlier header holds these numbers: renumbering a name would change what it reads.
TEST(LibraryResultCodesTest, KeepTheNumbersCallersWereBuiltWith)
{
    const struct {
        const char* Name;
        int32_t Code;
        int32_t Number;
    } codes[] = {
        {"KX720_RC_OK", KX720_RC_OK, 0},
        {"KX720_RC_NO_READER", KX720_RC_NO_READER, 1},
        {"KX720_RC_NO_REPLY", KX720_RC_NO_REPLY, 2},
        {"KX720_RC_LOGIN_REFUSED", KX720_RC_LOGIN_REFUSED, 3},
        {"KX720_RC_READER_STATUS", KX720_RC_READER_STATUS, 2},
        {"KX720_RC_NOT_MANAGER_TAG", KX720_RC_NOT_MANAGER_TAG, 11},
        {"KX720_RC_BAD_SHOES_BAR_PASSWORD", KX720_RC_BAD_SHOES_BAR_PASSWORD, 28},
        {"KX720_RC_LOCKER_IN_USE", KX720_RC_LOCKER_IN_USE, 41},
        {"KX720_RC_NOT_A_READER_NAME", KX720_RC_NOT_A_READER_NAME, -1},
    };
    for (const auto& code : codes)
        EXPECT_EQ(code.Code, code.Number) << code.Name;
}

}  // namespace
}  // namespace kx720
