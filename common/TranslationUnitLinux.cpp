#include "common/TranslationUnit.h"

#include "common/ExecutableDirectoryUnit.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char* Domain = "kx720hand";
// The one catalogue shipped: every Chinese locale reads it.
constexpr const char* ChineseLanguage = "zh_CN";

// Installed, the catalogues lie in the data directory of the installation prefix; in the build tree, in
// "locale" beside the executable. Relative to the executable, so a copied installation finds its own.
std::string CatalogueDirectory()
{
    std::error_code error;
    const std::filesystem::path executableDir = ExecutableDirectory();
    const std::filesystem::path installed = executableDir / KX720_LOCALEDIR_FROM_BINDIR;
    const std::filesystem::path buildTree = executableDir / "locale";
    const std::string catalogue = std::string(ChineseLanguage) + "/LC_MESSAGES/" + Domain + ".mo";
    if (!std::filesystem::exists(installed / catalogue, error) && std::filesystem::exists(buildTree / catalogue, error))
        return buildTree.string();
    return installed.string();
}

}  // namespace

void InitTranslation()
{
    // LC_ALL would also switch number formats and character classes, which the program's files and
    // replies rely on being "C".
    const bool chinese = MessagesInChinese();
    // gettext translates nothing in the "C" locale; a Chinese locale that was never generated (a plain
    // server) still gets Chinese messages through C.UTF-8 and LANGUAGE.
    if (!std::setlocale(LC_MESSAGES, "") && chinese)
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    // zh_TW, zh_HK, zh_SG would look for catalogues of their own; an explicit LANGUAGE stays the user's.
    const char* language = std::getenv("LANGUAGE");
    if (chinese && !(language && *language))
        ::setenv("LANGUAGE", ChineseLanguage, 1);
    ::bindtextdomain(Domain, CatalogueDirectory().c_str());
    // The log, Option.ini, the replies and the fixed Chinese texts are UTF-8; messages printed beside
    // them must be too, also under a GB18030 locale.
    ::bind_textdomain_codeset(Domain, "UTF-8");
    // The C library's own messages (strerror) come in the same messages' language: UTF-8 too, or a Chinese
    // reason would turn into question marks under the "C" character classes.
    ::bind_textdomain_codeset("libc", "UTF-8");
}

std::string Tr(const char* message)
{
    return ::dgettext(Domain, message);
}

std::string TrPlural(const char* singular, const char* plural, unsigned long count)
{
    return ::dngettext(Domain, singular, plural, count);
}
