// fonts.h: finds the font files to draw a family that a sheet names ("宋体", "Calibri") on this
// system. This and the Windows font list below are the only places that ask the system about fonts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace render {

// One face of a font file; `index` picks the face inside a collection (.ttc), 0 for a single font.
struct FontFile {
    std::filesystem::path path;
    long index = 0;
    friend bool operator==(const FontFile&, const FontFile&) = default;
};

// The fonts to draw `family` with, best first: the family itself, or what the system puts in its
// place, then a Chinese font for the characters the first lacks. For a Chinese family that is not
// installed (宋体 on Linux) the Chinese font comes first, so that its Latin letters and digits are
// drawn as that family would draw them, not with a Latin font. No file appears twice. Never throws;
// empty only when the system has no fonts at all.
std::vector<FontFile> find_fonts(std::string_view family);

// The face of `family` (a font's own family name, "Carlito", as its file names it) that the system
// has in bold, italic or both, so that it is drawn as designed rather than thickened or slanted;
// nothing when the family has no such face, or when neither is asked for. An oblique face counts
// as italic. Never throws.
std::optional<FontFile> find_styled_face(std::string_view family, bool bold, bool italic);

// One value of Windows' font list (HKLM or HKCU ...\Windows NT\CurrentVersion\Fonts), in UTF-8:
// the name ("SimSun & NSimSun (TrueType)") and the data, a file name in the fonts folder or, for
// a font installed for one user only, a full path.
struct RegisteredFont {
    std::string name;
    std::string file;
};

// find_fonts() on Windows, over a list read from the registry. The family may be given by its
// Chinese name (微软雅黑) or by the English one the list uses (Microsoft YaHei), in any letter
// case. A family the list lacks is drawn with Arial, after the Chinese font for a Chinese family,
// as on Linux. The faces
// of a collection appear in the list in the order of the names joined by " & ".
std::vector<FontFile> match_registered_fonts(std::string_view family, const std::vector<RegisteredFont>& fonts,
                                             const std::filesystem::path& fonts_folder);

// find_styled_face() on Windows, over a list read from the registry, whose names give the style
// after the family: "Arial Bold Italic (TrueType)".
std::optional<FontFile> match_registered_style(std::string_view family, bool bold, bool italic,
                                               const std::vector<RegisteredFont>& fonts,
                                               const std::filesystem::path& fonts_folder);

}  // namespace render
