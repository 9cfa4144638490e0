// fonts.cpp: font lookup through fontconfig on Linux and through the registry's font list on Windows.
#include "render/fonts.h"

#include "workbook/utf8_path.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cctype>
#include <mutex>
#include <optional>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>
#else
#include <fontconfig/fontconfig.h>
#endif

namespace render {
namespace {

// The Chinese names Excel writes for the fonts Windows ships, with the English names its font list uses.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> chinese_family_names{{
    {"宋体", "SimSun"},
    {"新宋体", "NSimSun"},
    {"黑体", "SimHei"},
    {"微软雅黑", "Microsoft YaHei"},
    {"微软雅黑 Light", "Microsoft YaHei Light"},
    {"等线", "DengXian"},
    {"等线 Light", "DengXian Light"},
    {"楷体", "KaiTi"},
    {"楷体_GB2312", "KaiTi"},
    {"仿宋", "FangSong"},
    {"仿宋_GB2312", "FangSong"},
    {"微软正黑体", "Microsoft JhengHei"},
}};

// Windows' Chinese fonts, in the order in which they stand in for missing characters: Microsoft
// YaHei and DengXian are TrueType and present since Windows 7 and 10, SimSun on every version.
constexpr std::array<std::string_view, 4> windows_cjk_fallbacks{"Microsoft YaHei", "DengXian", "SimSun", "SimHei"};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::optional<std::string_view> english_name(std::string_view family)
{
    for (const auto& [chinese, english] : chinese_family_names) {
        if (family == chinese) {
            return english;
        }
    }
    return std::nullopt;
}

// A family whose Latin letters should come from a Chinese font: one named in Chinese (or any other
// non-ASCII script) or one of Windows' Chinese fonts under its English name.
bool is_cjk_family(std::string_view family)
{
    if (std::ranges::any_of(family, [](unsigned char c) { return c >= 0x80; })) {
        return true;
    }
    return std::ranges::any_of(chinese_family_names,
                               [&](const auto& names) { return equal_ignoring_ascii_case(family, names.second); });
}

void add_once(std::vector<FontFile>& fonts, FontFile font)
{
    if (std::ranges::find(fonts, font) == fonts.end()) {
        fonts.push_back(std::move(font));
    }
}

// "C:\..." or "\\server\...": a font installed for one user is listed with its full path. Checked
// by hand because a Windows path is not absolute to std::filesystem on Linux, where this is tested.
bool is_windows_absolute(std::string_view file)
{
    const bool drive = file.size() >= 3 && std::isalpha(static_cast<unsigned char>(file[0])) && file[1] == ':' &&
                       (file[2] == '\\' || file[2] == '/');
    return drive || file.starts_with("\\\\");
}

// The face of `family` in one entry of the font list, if the entry holds it.
std::optional<FontFile> face_in_entry(std::string_view family, const RegisteredFont& entry,
                                      const std::filesystem::path& fonts_folder)
{
    std::string_view names = entry.name;
    // "(TrueType)", "(OpenType)", and on some systems "(All res)" after bitmap fonts.
    if (const auto paren = names.rfind(" ("); paren != std::string_view::npos && names.ends_with(')')) {
        names = names.substr(0, paren);
    }
    long index = 0;
    while (true) {
        const auto amp = names.find(" & ");
        if (equal_ignoring_ascii_case(names.substr(0, amp), family)) {
            const std::filesystem::path file = workbook::path_from_utf8(entry.file);
            return FontFile{is_windows_absolute(entry.file) ? file : fonts_folder / file, index};
        }
        if (amp == std::string_view::npos) {
            return std::nullopt;
        }
        names.remove_prefix(amp + 3);
        ++index;
    }
}

std::optional<FontFile> find_registered(std::string_view family, const std::vector<RegisteredFont>& fonts,
                                        const std::filesystem::path& fonts_folder)
{
    const std::string_view english = english_name(family).value_or(family);
    for (const RegisteredFont& entry : fonts) {
        if (auto face = face_in_entry(english, entry, fonts_folder)) {
            return face;
        }
    }
    return std::nullopt;
}

#ifdef _WIN32

std::string utf8_from_wide(std::wstring_view text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

void read_font_list(HKEY root, std::vector<RegisteredFont>& fonts)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return;
    }
    std::wstring name(16'384, L'\0');  // the registry's longest value name
    std::wstring data(1'024, L'\0');
    for (DWORD i = 0;; ++i) {
        DWORD name_size = static_cast<DWORD>(name.size());
        DWORD data_bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, i, name.data(), &name_size, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data.data()), &data_bytes);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
            continue;
        }
        std::wstring_view file(data.data(), data_bytes / sizeof(wchar_t));
        while (!file.empty() && file.back() == L'\0') {
            file.remove_suffix(1);
        }
        fonts.push_back({utf8_from_wide({name.data(), name_size}), utf8_from_wide(file)});
    }
    RegCloseKey(key);
}

std::filesystem::path windows_fonts_folder()
{
    PWSTR folder = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &folder) == S_OK) {
        std::filesystem::path result(folder);
        CoTaskMemFree(folder);
        return result;
    }
    CoTaskMemFree(folder);
    wchar_t windir[MAX_PATH];
    const DWORD size = GetEnvironmentVariableW(L"WINDIR", windir, MAX_PATH);
    return std::filesystem::path(size > 0 && size < MAX_PATH ? windir : L"C:\\Windows") / L"Fonts";
}

#else

// fontconfig's default configuration is one for the whole process, and neither setting it up nor
// matching against it is safe from two threads at once (the per-person files are laid out on
// every core).
std::mutex& fontconfig_turn()
{
    static std::mutex turn;
    return turn;
}

// The file and face of a fontconfig match, or nothing when it names no file.
std::optional<FontFile> file_of(FcPattern* font)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) {
        return std::nullopt;
    }
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return FontFile{reinterpret_cast<const char*>(file), index};
}

bool has_family(FcPattern* font, std::string_view family)
{
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (equal_ignoring_ascii_case(reinterpret_cast<const char*>(name), family)) {
            return true;
        }
    }
    return false;
}

// fontconfig's nearest font: the family itself when installed, otherwise its configured substitute.
std::optional<FontFile> match_family(std::string_view family, bool& exact)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(family).c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!font) {
        return std::nullopt;
    }
    exact = has_family(font, family);
    auto file = file_of(font);
    FcPatternDestroy(font);
    return file;
}

// How far a face listed by fontconfig is from the style asked for; none when it lacks the weight
// or slant asked for, or has one not asked for.
std::optional<int> style_distance(FcPattern* font, bool bold, bool italic)
{
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    FcPatternGetInteger(font, FC_WIDTH, 0, &width);
    if ((weight >= FC_WEIGHT_DEMIBOLD) != bold || (slant != FC_SLANT_ROMAN) != italic)
        return std::nullopt;
    // A condensed or black face of the family is a poorer stand-in than the plain bold one.
    const int wanted_weight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    return std::abs(weight - wanted_weight) + std::abs(width - FC_WIDTH_NORMAL) + (slant == FC_SLANT_OBLIQUE ? 1 : 0);
}

// A font for Simplified Chinese. TrueType before CFF: cairo's CFF subsetter keeps whole subroutine
// tables, so a PDF with Noto Sans CJK is several times larger and slower to write than one with a
// TrueType font such as WenQuanYi Micro Hei, whatever fontconfig's own preference.
std::optional<FontFile> cjk_fallback()
{
    FcPattern* pattern = FcPatternCreate();
    FcLangSet* languages = FcLangSetCreate();
    FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcPatternAddLangSet(pattern, FC_LANG, languages);
    FcLangSetDestroy(languages);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Untrimmed: trimming drops a font whose characters an earlier one already covers.
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!sorted) {
        return std::nullopt;
    }
    std::optional<FontFile> first_cjk;
    std::optional<FontFile> first_truetype;
    for (int i = 0; i < sorted->nfont && !first_truetype; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* chars = nullptr;
        // 工资 ("pay"): a font without them is no help for a pay slip.
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, 0x5DE5) ||
            !FcCharSetHasChar(chars, 0x8D44)) {
            continue;
        }
        FcChar8* format = nullptr;
        const bool truetype = FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
                              std::string_view(reinterpret_cast<const char*>(format)) == "TrueType";
        auto file = file_of(font);
        if (!first_cjk) {
            first_cjk = file;
        }
        if (truetype) {
            first_truetype = file;
        }
    }
    FcFontSetDestroy(sorted);
    return first_truetype ? first_truetype : first_cjk;
}

#endif

}  // namespace

std::vector<FontFile> match_registered_fonts(std::string_view family, const std::vector<RegisteredFont>& fonts,
                                             const std::filesystem::path& fonts_folder)
{
    std::optional<FontFile> cjk;
    for (std::string_view fallback : windows_cjk_fallbacks) {
        if ((cjk = find_registered(fallback, fonts, fonts_folder))) {
            break;
        }
    }
    std::vector<FontFile> result;
    if (auto face = find_registered(family, fonts, fonts_folder)) {
        result.push_back(std::move(*face));
    } else {
        if (cjk && is_cjk_family(family)) {
            result.push_back(*cjk);
        }
        if (auto arial = find_registered("Arial", fonts, fonts_folder)) {
            add_once(result, std::move(*arial));
        }
    }
    if (cjk) {
        add_once(result, std::move(*cjk));
    }
    return result;
}

std::optional<FontFile> match_registered_style(std::string_view family, bool bold, bool italic,
                                               const std::vector<RegisteredFont>& fonts,
                                               const std::filesystem::path& fonts_folder)
{
    if (!bold && !italic)
        return std::nullopt;
    const std::string styled = std::string(family) + (bold && italic ? " Bold Italic" : bold ? " Bold" : " Italic");
    for (const RegisteredFont& entry : fonts)
        if (auto face = face_in_entry(styled, entry, fonts_folder))
            return face;
    return std::nullopt;
}

#ifdef _WIN32

std::vector<FontFile> find_fonts(std::string_view family)
{
    // Fonts installed for the user alone come first, as Windows itself prefers them.
    std::vector<RegisteredFont> fonts;
    read_font_list(HKEY_CURRENT_USER, fonts);
    read_font_list(HKEY_LOCAL_MACHINE, fonts);
    return match_registered_fonts(family, fonts, windows_fonts_folder());
}

std::optional<FontFile> find_styled_face(std::string_view family, bool bold, bool italic)
{
    std::vector<RegisteredFont> fonts;
    read_font_list(HKEY_CURRENT_USER, fonts);
    read_font_list(HKEY_LOCAL_MACHINE, fonts);
    return match_registered_style(family, bold, italic, fonts, windows_fonts_folder());
}

#else

std::vector<FontFile> find_fonts(std::string_view family)
{
    const std::lock_guard lock(fontconfig_turn());
    if (!FcInit()) {
        return {};
    }
    bool exact = false;
    const auto best = match_family(family, exact);
    const auto cjk = cjk_fallback();
    std::vector<FontFile> result;
    if (cjk && !exact && is_cjk_family(family)) {
        add_once(result, *cjk);
    }
    if (best) {
        add_once(result, *best);
    }
    if (cjk) {
        add_once(result, *cjk);
    }
    return result;
}

std::optional<FontFile> find_styled_face(std::string_view family, bool bold, bool italic)
{
    if (!bold && !italic)
        return std::nullopt;
    const std::lock_guard lock(fontconfig_turn());
    if (!FcInit())
        return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(family).c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
    FcFontSet* listed = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (!listed)
        return std::nullopt;
    std::optional<FontFile> best;
    int best_distance = 0;
    for (int i = 0; i < listed->nfont; ++i) {
        const auto distance = style_distance(listed->fonts[i], bold, italic);
        if (!distance || (best && *distance >= best_distance))
            continue;
        if (auto file = file_of(listed->fonts[i])) {
            best = std::move(file);
            best_distance = *distance;
        }
    }
    FcFontSetDestroy(listed);
    return best;
}

#endif

}  // namespace render
