// The checklist for a new interface kind in docs/development.md against the kinds the program has, so that
// the list cannot drift from what a kind really takes: each file it names exists for every kind (in an item
// starting "Optional", for one kind at least), each name it gives with the kind in it is found in its item's
// files, and every file of its model, the member kind, is one it names. The same checks run on a scratch
// source tree whose lists leave something out, so a list that matches nothing cannot pass unseen.
//
// The list's form: each entry of a bulleted or numbered list is one item, its continuation lines indented;
// in backticks, a path holds a '/' (`<kind>/<Kind>KindUnit.h/.cpp` is two files, a '*' in its last part
// matches any run of characters, a trailing '/' names a folder) and a name with the kind in it is made of
// letters, digits, '_' and the placeholders `<kind>` (the folder, "member") and `<Kind>` ("Member").
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const char* const KindHeading = "### A new interface kind";

struct TKind {
    std::string Folder;  // "member"
    std::string Name;    // "Member", as its <Name>KindUnit.cpp has it
};

struct TItem {
    std::string Text;
    bool Optional;
    Strings Paths;  // as written, placeholders in
    Strings Names;  // the names with a placeholder in them
};

std::string ForKind(std::string text, const TKind& kind)
{
    for (const auto& [placeholder, value] : {std::pair{"<kind>", kind.Folder}, std::pair{"<Kind>", kind.Name}})
        for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
            text.replace(at, std::string(placeholder).size(), value);
    return text;
}

bool HasPlaceholder(const std::string& text)
{
    return text.find("<kind>") != std::string::npos || text.find("<Kind>") != std::string::npos;
}

// The items of the list under heading, up to the next heading.
std::vector<TItem> ParseChecklist(const std::string& markdown, const std::string& heading)
{
    static const std::regex itemStart(R"(^\s*(?:-|\d+\.)\s+(.*)$)");
    static const std::regex code("`([^`]+)`");
    static const std::regex path(R"(^[^\s\[]*/[^\s]*$)");
    static const std::regex name(R"(^[A-Za-z0-9_]*(?:<[Kk]ind>[A-Za-z0-9_]*)+$)");
    std::vector<TItem> items;
    std::istringstream lines(markdown);
    bool inside = false;
    bool open = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#")) {
            if (inside)
                break;
            inside = line == heading;
            continue;
        }
        std::smatch match;
        if (inside && std::regex_match(line, match, itemStart)) {
            const std::string text = match[1];
            items.push_back({text, text.starts_with("Optional") || text.starts_with("optional"), {}, {}});
            open = true;
        } else if (inside && open && !line.empty() && line.front() == ' ') {
            items.back().Text += " " + line;
        } else if (!line.empty()) {
            open = false;
        }
    }
    for (TItem& item : items) {
        for (std::sregex_iterator it(item.Text.begin(), item.Text.end(), code), end; it != end; ++it) {
            const std::string token = (*it)[1];
            if (std::regex_match(token, path))
                item.Paths.push_back(token);
            else if (std::regex_match(token, name))
                item.Names.push_back(token);
        }
    }
    return items;
}

// The relative paths a written path stands for: "X.h/.cpp" is X.h and X.cpp.
Strings Spellings(const std::string& written)
{
    static const std::regex pair(R"(^(.+)\.(\w+)/\.(\w+)$)");
    std::smatch match;
    if (std::regex_match(written, match, pair))
        return {match[1].str() + "." + match[2].str(), match[1].str() + "." + match[3].str()};
    return {written};
}

// The files and folders under root that spelled (one spelling, placeholders put in) names.
std::vector<fs::path> Matches(const fs::path& root, const std::string& spelled)
{
    const fs::path relative(spelled);
    const std::string last = relative.filename().string();
    if (last.find('*') == std::string::npos)
        return fs::exists(root / relative) ? std::vector<fs::path>{root / relative} : std::vector<fs::path>{};
    std::string pattern;
    for (const char c : last) {
        if (c == '*')
            pattern += ".*";
        else if (std::string_view(".^$|()[]{}+?\\").find(c) != std::string_view::npos)
            pattern += std::string("\\") + c;
        else
            pattern += c;
    }
    const std::regex wildcard(pattern);
    std::vector<fs::path> found;
    if (fs::is_directory(root / relative.parent_path()))
        for (const fs::directory_entry& entry : fs::directory_iterator(root / relative.parent_path()))
            if (std::regex_match(entry.path().filename().string(), wildcard))
                found.push_back(entry.path());
    return found;
}

// What keeps item from holding for kind: a file it names that is missing, a name none of its files holds.
Strings ItemProblems(const fs::path& root, const TItem& item, const TKind& kind)
{
    Strings problems;
    std::vector<fs::path> files;
    for (const std::string& written : item.Paths)
        for (const std::string& spelled : Spellings(ForKind(written, kind))) {
            const std::vector<fs::path> found = Matches(root, spelled);
            if (found.empty())
                problems.push_back(spelled + " is missing");
            for (const fs::path& file : found)
                if (fs::is_regular_file(file))
                    files.push_back(file);
        }
    for (const std::string& written : item.Names) {
        const std::string name = ForKind(written, kind);
        if (std::none_of(files.begin(), files.end(), [&name](const fs::path& file) {
                return testsupport::ReadFile(file.string()).find(name) != std::string::npos;
            }))
            problems.push_back(name + " is in none of the item's files");
    }
    return problems;
}

// Every problem of the list: a required item must hold for every kind, an optional one for one at least,
// and each file of the model kind (in its folder or its tests' folder, or named after it) must be one it names.
Strings ChecklistProblems(const fs::path& root, const std::vector<TItem>& items, const std::vector<TKind>& kinds,
                          const TKind& model)
{
    Strings problems;
    std::set<fs::path> named;
    for (const TItem& item : items) {
        Strings itemProblems;
        size_t holding = 0;
        for (const TKind& kind : kinds) {
            Strings kindProblems = ItemProblems(root, item, kind);
            holding += kindProblems.empty();
            for (std::string& problem : kindProblems)
                itemProblems.push_back(kind.Folder + ": " + problem);
        }
        if (item.Optional ? holding == 0 : holding != kinds.size())
            for (std::string& problem : itemProblems)
                problems.push_back("\"" + item.Text.substr(0, 40) + "...\": " + problem);
        for (const std::string& written : item.Paths)
            for (const std::string& spelled : Spellings(ForKind(written, model)))
                for (const fs::path& file : Matches(root, spelled))
                    if (fs::is_regular_file(file))
                        named.insert(file.lexically_relative(root));
    }
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const fs::path relative = it->path().lexically_relative(root);
        const std::string top = relative.begin()->string();
        if (it.depth() == 0 && (top.starts_with(".") || top.starts_with("build"))) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string file = relative.filename().string();
        const bool ofModel = std::find(relative.begin(), relative.end(), fs::path(model.Folder)) != relative.end() ||
                             file.find(model.Name) != std::string::npos || file.starts_with(model.Folder + "-");
        if (it->is_regular_file() && ofModel && !named.contains(relative))
            problems.push_back(relative.string() + " of the model kind is named nowhere");
    }
    return problems;
}

// The kind folders CMake found, each with the name of the <Name>KindUnit.cpp it holds.
std::vector<TKind> ProgramKindFolders(const fs::path& root)
{
    std::vector<TKind> kinds;
    std::istringstream folders(KX720_KIND_FOLDERS);
    for (std::string folder; std::getline(folders, folder, ',');)
        for (const fs::directory_entry& entry : fs::directory_iterator(root / folder))
            if (const std::string file = entry.path().filename().string(); file.ends_with("KindUnit.cpp"))
                kinds.push_back({folder, file.substr(0, file.size() - std::string("KindUnit.cpp").size())});
    return kinds;
}

TEST(KindChecklist, NamesWhatEveryKindHasAndEveryFileOfTheMemberKind)
{
    const fs::path root = KX720_SOURCE_DIR;
    const std::vector<TItem> items =
        ParseChecklist(testsupport::ReadFile((root / "docs/development.md").string()), KindHeading);
    const std::vector<TKind> kinds = ProgramKindFolders(root);
    const auto model =
        std::find_if(kinds.begin(), kinds.end(), [](const TKind& kind) { return kind.Folder == "member"; });
    ASSERT_NE(model, kinds.end()) << "no member kind among " << KX720_KIND_FOLDERS;
    ASSERT_TRUE(std::any_of(items.begin(), items.end(),
                            [](const TItem& item) {
                                return !item.Optional &&
                                       std::any_of(item.Paths.begin(), item.Paths.end(), HasPlaceholder);
                            }))
        << "no item of the list under \"" << KindHeading << "\" names a file of the kind's own";
    EXPECT_EQ(ChecklistProblems(root, items, kinds, *model), Strings{});
}

// A scratch tree of two kinds, alpha (the model) and beta, checked against lists that fit it or not.
TEST(KindChecklist, FindsWhatAListLeavesOutOrNamesAmiss)
{
    const testsupport::TTempDir dir;
    for (const char* file :
         {"alpha/AlphaKindUnit.h", "alpha/AlphaKindUnit.cpp", "alpha/AlphaExtraUnit.h", "beta/BetaKindUnit.h",
          "beta/BetaKindUnit.cpp", "fuzz/corpus/alpha-read.xml", "build/alpha/Generated.h", "host/Kinds.cpp"}) {
        fs::create_directories((dir.Path() / file).parent_path());
        testsupport::WriteFile(dir.File(file), std::string(file) == "host/Kinds.cpp" ? "AlphaKind, BetaKind" : "");
    }
    const std::string fitting = "- `<kind>/<Kind>KindUnit.h/.cpp`: the unit\n"
                                "- `host/Kinds.cpp`: the line `<Kind>Kind`\n"
                                "- Optional, `<kind>/<Kind>ExtraUnit.h`\n"
                                "- Optional, seeds `fuzz/corpus/<kind>-*.xml`\n";
    const struct {
        const char* Case;
        std::string List;
        Strings Problems;
    } cases[] = {
        {"fitting", fitting, {}},
        {"wrapped item",
         "- `<kind>/<Kind>KindUnit.h/.cpp`: the unit,\n  and `host/Kinds.cpp`: `<Kind>Kind`\n"
         "- Optional, `<kind>/<Kind>ExtraUnit.h`\n- Optional, `fuzz/corpus/<kind>-*.xml`\n",
         {}},
        {"required file one kind lacks",
         fitting + "- `<kind>/<Kind>ExtraUnit.h`: not optional\n",
         {"\"`<kind>/<Kind>ExtraUnit.h`: not optional...\": beta: beta/BetaExtraUnit.h is missing"}},
        {"shared file missing",
         fitting + "- `host/Gone.cpp`\n",
         {"\"`host/Gone.cpp`...\": alpha: host/Gone.cpp is missing",
          "\"`host/Gone.cpp`...\": beta: host/Gone.cpp is missing"}},
        {"name in none of the item's files",
         fitting + "- `host/Kinds.cpp`: `<Kind>PortNo`\n",
         {"\"`host/Kinds.cpp`: `<Kind>PortNo`...\": alpha: AlphaPortNo is in none of the item's files",
          "\"`host/Kinds.cpp`: `<Kind>PortNo`...\": beta: BetaPortNo is in none of the item's files"}},
        {"optional item no kind has",
         fitting + "- Optional, `<kind>/<Kind>Dialog.h`\n",
         {"\"Optional, `<kind>/<Kind>Dialog.h`...\": alpha: alpha/AlphaDialog.h is missing",
          "\"Optional, `<kind>/<Kind>Dialog.h`...\": beta: beta/BetaDialog.h is missing"}},
        {"model's file named nowhere",
         "- `<kind>/<Kind>KindUnit.h/.cpp`\n- `<kind>/`: the folder\n",
         {"alpha/AlphaExtraUnit.h of the model kind is named nowhere",
          "fuzz/corpus/alpha-read.xml of the model kind is named nowhere"}},
    };
    const std::vector<TKind> kinds = {{"alpha", "Alpha"}, {"beta", "Beta"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const std::vector<TItem> items =
            ParseChecklist("## Lists\n" + std::string(KindHeading) + "\n\nIntro `<kind>/Nothing.h`.\n\n" + c.List +
                               "\nAfter the list `host/Gone.cpp`.\n### Next\n- `host/Gone.cpp`\n",
                           KindHeading);
        Strings problems = ChecklistProblems(dir.Path(), items, kinds, kinds[0]);
        std::sort(problems.begin(), problems.end());
        EXPECT_EQ(problems, c.Problems);
    }
}

}  // namespace
