/*
 * Turns a logical font and a Shift-JIS code into a glyph bitmap, with fontconfig finding face
 * files, iconv mapping codes to Unicode and FreeType drawing. CreateGlyphFont goes from face name
 * to FaceChoice, from height to em, and from file and em to a SizedFace that the font then holds.
 * GetGlyphOutline answers from the glyph cached in the font or calls Render to refill that cache.
 * One process-wide GlyphLibrary keeps the handles and lookup maps without locking. Fonts of the
 * same file and em share one FreeType face and its glyph slot, so Render copies its result into
 * the font.
 */
#include "platform/Glyphs.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <iconv.h>

#include "platform/Text.h"

namespace platform {

namespace {

constexpr int64_t kDefaultCell = 16;
constexpr int64_t kMaxEm = 2048;
constexpr int64_t kMaxBox = 4096;
// A target rather than a hard limit: Open goes past it when fonts still hold every cached face.
constexpr size_t kMaxOpenFaces = 16;
// The slant of a synthetic italic, about 12 degrees (16.16).
constexpr FT_Fixed kObliqueShear = 0x0366A;

// Identifies one face; index picks it within a file that holds several. The ordering lets it serve
// as a map key.
struct FaceFile {
    std::string path;
    int32_t index = 0;
    bool operator<(const FaceFile& o) const { return std::tie(path, index) < std::tie(o.path, o.index); }
};

// Face names the games use, with the face that stands in for each. Their cell is as high as
// their em, so the stand-in is sized by the em.
struct StandIn {
    // UTF-8, while LogFont carries Shift-JIS, so Choose converts the requested name before
    // comparing.
    const char8_t* name;
    const char* family;
    const char* file;
};
const StandIn kStandIns[] = {
    {u8"ＭＳ ゴシック", "IPAGothic", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"},
    {u8"ＭＳ Ｐゴシック", "IPAPGothic", "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"},
    {u8"ＭＳ 明朝", "IPAMincho", "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf"},
    {u8"ＭＳ Ｐ明朝", "IPAPMincho", "/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf"},
};

// How a face name with a weight and a slant is served.
struct FaceChoice {
    bool found = false;
    FaceFile file;
    bool emIsHeight = false;
    bool japanese = false; // a stand-in, or a face fontconfig says covers Japanese
};

// One face file opened at one em size.
struct SizedFace {
    // Closed when the last shared_ptr goes, be it the cache's or a font's.
    FT_Face face = nullptr;
    // Value of useClock at the last Open, a counter rather than a time; the smallest is evicted
    // first.
    uint64_t lastUse = 0;
    ~SizedFace()
    {
        if (face != nullptr)
            FT_Done_Face(face);
    }
};

struct CellUnits {
    int64_t unitsPerEm = 0;
    int64_t cell = 0; // Windows ascent + descent in font units
};

class GlyphLibrary {
public:
    GlyphLibrary()
    {
        ftOk = FT_Init_FreeType(&library) == 0;
        fcOk = FcInit() == FcTrue;
        toUtf32 = iconv_open("UTF-32LE", "CP932");
    }
    ~GlyphLibrary()
    {
        // The cached faces belong to library, so they must go before FT_Done_FreeType; left to the
        // map's own destructor they would be closed after it.
        faces.clear();
        if (ftOk)
            FT_Done_FreeType(library);
        if (toUtf32 != reinterpret_cast<iconv_t>(-1))
            iconv_close(toUtf32);
        // Frees what fontconfig keeps from its initialisation; every pattern of ours is gone.
        if (fcOk)
            FcFini();
    }

    bool Ready() const { return ftOk; }
    const FaceChoice& Choose(const char* faceName, size_t nameLength, bool bold, bool italic);
    bool EmSize(const FaceFile& file, int32_t lfHeight, bool emIsHeight, int64_t& em);
    std::shared_ptr<SizedFace> Open(const FaceFile& file, int64_t em);
    const FaceFile* FallbackFor(uint32_t codePoint);
    bool ToCodePoint(uint32_t code, uint32_t& codePoint);

    bool HasJapaneseFace();

private:
    bool Match(const char* family, bool bold, bool italic, FaceFile& file, bool& familyMatched);
    bool MatchJapanese(bool bold, bool italic, FaceFile& file);

    FT_Library library = nullptr;
    bool ftOk = false;
    bool fcOk = false;
    iconv_t toUtf32;
    uint64_t useClock = 0;
    // Keyed by the raw Shift-JIS name, bold and italic. Failed lookups are kept too, so each name
    // and style is resolved once.
    std::map<std::tuple<std::string, bool, bool>, FaceChoice> choices;
    std::map<FaceFile, CellUnits> cells;
    // The em is part of the key because the pixel size is set on the FT_Face itself; two sizes of
    // one file need two faces.
    std::map<std::pair<FaceFile, int64_t>, std::shared_ptr<SizedFace>> faces;
    std::map<uint32_t, FaceFile> fallbacks; // an empty path: no face has the character
};

// Family names compare without regard to spaces and ASCII letter case.
bool SameFamily(const char* a, const char* b)
{
    // Skips spaces, then takes one byte and lowers it. It does not step past the terminator. "IPA
    // Gothic" and "ipagothic" thus compare equal.
    auto next = [](const char*& p) {
        while (*p == ' ')
            ++p;
        const char c = *p;
        if (c != '\0')
            ++p;
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (;;) {
        const char ca = next(a);
        const char cb = next(b);
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

GlyphLibrary& Library()
{
    // Built on the first call, so nothing is initialised until a font or the availability check is
    // wanted.
    static GlyphLibrary library;
    return library;
}

// A query for a scalable face covering Japanese, of the family when one is given, with
// fontconfig's own defaults filled in.
FcPattern* JapanesePattern(const char* family, bool bold, bool italic)
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return nullptr;
    if (family != nullptr && family[0] != '\0')
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must precede matching: the first applies the configuration's rules, the
    // second fills in properties still unset. The caller owns the returned pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

// FcFontMatch gives its nearest face even when the family is not installed, so the return value
// says merely that a file was found; familyMatched says whether the face bears the name asked for.
// file may be written while familyMatched stays false.
bool GlyphLibrary::Match(const char* family, bool bold, bool italic, FaceFile& file, bool& familyMatched)
{
    familyMatched = false;
    if (!fcOk)
        return false;
    FcPattern* pattern = JapanesePattern(family, bold, italic);
    if (pattern == nullptr)
        return false;
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr)
        return false;
    bool ok = false;
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
        ok = true;
        // path points into match, so it is copied before the pattern is destroyed.
        file.path = reinterpret_cast<const char*>(path);
        int index = 0;
        file.index = FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
        FcChar8* name = nullptr;
        // A face can list several family names, for example in different languages, so they are
        // tried in turn.
        for (int i = 0; family != nullptr && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
            if (SameFamily(reinterpret_cast<const char*>(name), family)) {
                familyMatched = true;
                break;
            }
        }
    }
    FcPatternDestroy(match);
    return ok;
}

// The closest face that fontconfig says covers Japanese, whatever its name.
bool GlyphLibrary::MatchJapanese(bool bold, bool italic, FaceFile& file)
{
    if (!fcOk)
        return false;
    FcPattern* pattern = JapanesePattern(nullptr, bold, italic);
    if (pattern == nullptr)
        return false;
    FcResult result = FcResultNoMatch;
    // The list is ordered by closeness to the query, so the first entry that passes the tests
    // below is the best one. A single nearest match would not do, as it need not cover Japanese.
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    if (sorted == nullptr)
        return false;
    bool ok = false;
    for (int i = 0; i < sorted->nfont && !ok; ++i) {
        FcLangSet* langs = nullptr;
        FcChar8* path = nullptr;
        FcBool scalable = FcFalse;
        if (FcPatternGetLangSet(sorted->fonts[i], FC_LANG, 0, &langs) != FcResultMatch ||
            FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangEqual ||
            FcPatternGetBool(sorted->fonts[i], FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable ||
            FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &path) != FcResultMatch || path == nullptr)
            continue;
        ok = true;
        file.path = reinterpret_cast<const char*>(path);
        int index = 0;
        file.index = FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
    }
    FcFontSetDestroy(sorted);
    return ok;
}

// The choice for the games' usual face, kept for the text that comes.
bool GlyphLibrary::HasJapaneseFace()
{
    std::string name;
    if (!Utf8ToCp932(reinterpret_cast<const char*>(kStandIns[0].name), name))
        return false;
    // japanese is the answer wanted, not found: found is also true when the last resort in Choose
    // took a face without checking its language.
    return Choose(name.data(), name.size(), false, false).japanese;
}

const FaceChoice& GlyphLibrary::Choose(const char* faceName, size_t nameLength, bool bold, bool italic)
{
    const std::string key(faceName, nameLength);
    auto found = choices.find({key, bold, italic});
    if (found != choices.end())
        return found->second;

    FaceChoice choice;
    std::string utf8;
    if (!Cp932ToUtf8(key, utf8))
        utf8.clear();
    const StandIn* standIn = nullptr;
    for (const StandIn& s : kStandIns) {
        if (utf8 == reinterpret_cast<const char*>(s.name))
            standIn = &s;
    }
    bool familyMatched = false;
    if (standIn != nullptr) {
        choice.emIsHeight = true;
        if (Match(standIn->family, bold, italic, choice.file, familyMatched) && familyMatched) {
            choice.found = true;
        } else if (!fcOk && access(standIn->file, R_OK) == 0) {
            // Without fontconfig the file is still where the package puts it.
            choice.found = true;
            choice.file = {standIn->file, 0};
        } else {
            // Without the stand-in any Japanese face serves before one that shows no Japanese.
            choice.found = MatchJapanese(bold, italic, choice.file);
        }
        choice.japanese = choice.found;
    }
    if (!choice.found)
        choice.found = Match(standIn != nullptr ? nullptr : utf8.c_str(), bold, italic, choice.file, familyMatched);
    // Later insertions do not move the nodes of a std::map, so the returned reference stays valid
    // as long as the library.
    return choices.emplace(std::make_tuple(key, bold, italic), choice).first->second;
}

bool GlyphLibrary::EmSize(const FaceFile& file, int32_t lfHeight, bool emIsHeight, int64_t& em)
{
    // -24 gives em 24 for any face; +24 does so directly just when emIsHeight is set. Widening
    // before the negation keeps INT32_MIN in range.
    if (lfHeight < 0 || emIsHeight) {
        em = lfHeight == 0 ? kDefaultCell : (lfHeight < 0 ? -static_cast<int64_t>(lfHeight) : lfHeight);
    } else {
        // A cell height: the em is the part of it that the face's em takes.
        auto found = cells.find(file);
        if (found == cells.end()) {
            // Measured once per face and kept; the face is opened just to read its metrics and
            // closed again.
            CellUnits units;
            FT_Face face = nullptr;
            if (FT_New_Face(library, file.path.c_str(), file.index, &face) != 0)
                return false;
            units.unitsPerEm = face->units_per_EM;
            const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            // FreeType marks an absent OS/2 table with version 0xFFFF. Without a usable Windows
            // cell the face's ascender and descender serve; descender is normally negative, so
            // subtracting it adds the depth.
            if (os2 != nullptr && os2->version != 0xFFFF)
                units.cell = static_cast<int64_t>(os2->usWinAscent) + os2->usWinDescent;
            if (units.cell <= 0)
                units.cell = static_cast<int64_t>(face->ascender) - face->descender;
            // A ratio of 1 avoids a division by zero below and makes the em equal to the cell.
            if (units.cell <= 0 || units.unitsPerEm <= 0)
                units.cell = units.unitsPerEm = 1;
            FT_Done_Face(face);
            found = cells.emplace(file, units).first;
        }
        const int64_t cell = lfHeight == 0 ? kDefaultCell : lfHeight;
        // Scales the cell by em units over cell units, rounded to nearest. For lfHeight 16, 2048
        // units per em and a cell of 2400 units: (32768 + 1200) / 2400 = 14, where plain division
        // would give 13.
        em = (cell * found->second.unitsPerEm + found->second.cell / 2) / found->second.cell;
    }
    // A tiny em is raised to one pixel, whereas an oversized one is refused.
    if (em < 1)
        em = 1;
    return em <= kMaxEm;
}

std::shared_ptr<SizedFace> GlyphLibrary::Open(const FaceFile& file, int64_t em)
{
    const auto key = std::make_pair(file, em);
    auto found = faces.find(key);
    if (found != faces.end()) {
        found->second->lastUse = ++useClock;
        return found->second;
    }
    auto sized = std::make_shared<SizedFace>();
    if (FT_New_Face(library, file.path.c_str(), file.index, &sized->face) != 0) {
        // Keeps the destructor from closing a face that was not opened. When setting the size
        // fails below, the destructor does the closing.
        sized->face = nullptr;
        return nullptr;
    }
    if (FT_Set_Pixel_Sizes(sized->face, 0, static_cast<FT_UInt>(em)) != 0)
        return nullptr;
    sized->lastUse = ++useClock;
    // Close the longest unused face no font holds any more.
    while (faces.size() >= kMaxOpenFaces) {
        auto oldest = faces.end();
        for (auto it = faces.begin(); it != faces.end(); ++it) {
            // A count of 1 means the map alone holds the face. Dropping one that a font still
            // holds would not close it, and a later Open would load a second copy.
            if (it->second.use_count() == 1 && (oldest == faces.end() || it->second->lastUse < oldest->second->lastUse))
                oldest = it;
        }
        if (oldest == faces.end())
            break;
        faces.erase(oldest);
    }
    faces.emplace(key, sized);
    return sized;
}

// Returns a pointer into fallbacks, or null. A character without a face is stored with an empty
// path, so it is searched for once. Bold and italic are not part of the query; Render adds them to
// the face found.
const FaceFile* GlyphLibrary::FallbackFor(uint32_t codePoint)
{
    auto found = fallbacks.find(codePoint);
    if (found == fallbacks.end()) {
        FaceFile file;
        FcPattern* pattern = fcOk ? FcPatternCreate() : nullptr;
        FcCharSet* chars = pattern != nullptr ? FcCharSetCreate() : nullptr;
        if (chars != nullptr) {
            FcCharSetAddChar(chars, codePoint);
            FcPatternAddCharSet(pattern, FC_CHARSET, chars);
            FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
            FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            FcPattern* match = FcFontMatch(nullptr, pattern, &result);
            FcCharSet* matchChars = nullptr;
            FcChar8* path = nullptr;
            int index = 0;
            // The nearest match may still lack the character, so its own character set is checked
            // before the file is accepted.
            if (match != nullptr && FcPatternGetCharSet(match, FC_CHARSET, 0, &matchChars) == FcResultMatch &&
                FcCharSetHasChar(matchChars, codePoint) && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
                file.path = reinterpret_cast<const char*>(path);
                file.index = FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
            }
            if (match != nullptr)
                FcPatternDestroy(match);
            FcCharSetDestroy(chars);
        }
        if (pattern != nullptr)
            FcPatternDestroy(pattern);
        found = fallbacks.emplace(codePoint, file).first;
    }
    return found->second.path.empty() ? nullptr : &found->second;
}

// Rebuilds the Shift-JIS bytes from code and converts them. 0x82A0 has lead byte 0x82, so the
// bytes 82 A0 give U+3042; 0xFFFFFFB1 has 0xFF in bits 8-15, which is no lead byte, so the single
// byte B1 gives U+FF71.
bool GlyphLibrary::ToCodePoint(uint32_t code, uint32_t& codePoint)
{
    if (toUtf32 == reinterpret_cast<iconv_t>(-1))
        return false;
    const uint8_t lead = static_cast<uint8_t>(code >> 8);
    char in[2];
    size_t inLeft = 0;
    if (IsSjisLead(lead))
        in[inLeft++] = static_cast<char>(lead);
    in[inLeft++] = static_cast<char>(code & 0xFF);
    unsigned char out[8];
    char* src = in;
    char* dst = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    // Puts the shared converter back in its initial state, so an earlier failed conversion cannot
    // affect this one.
    iconv(toUtf32, nullptr, nullptr, nullptr, nullptr);
    const size_t r = iconv(toUtf32, &src, &inLeft, &dst, &outLeft);
    // Accepts exactly one code point: all input used and one 4-byte unit written. A lone lead byte
    // fails here.
    if (r == static_cast<size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 4)
        return false;
    codePoint = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
    return true;
}

bool IsIdentity(const Mat2& m)
{
    return m.eM11 == 0x10000 && m.eM12 == 0 && m.eM21 == 0 && m.eM22 == 0x10000;
}

} // namespace

class GlyphFont {
public:
    // Holding a reference keeps Open from evicting the face while the font lives.
    std::shared_ptr<SizedFace> face;
    int64_t em = 0;
    // bold and italic are the style asked for; embolden and oblique are what this face lacks of
    // it. Both pairs are kept because a fallback face may lack something else.
    bool bold = false;
    bool italic = false;
    bool embolden = false;
    bool oblique = false;

    // The last glyph asked for, so that the bitmap request after the size request is a copy.
    bool cached = false;
    uint32_t cachedCode = 0;
    uint32_t cachedFormat = 0;
    Mat2 cachedTransform{};
    GlyphMetrics cachedMetrics{};
    std::vector<uint8_t> bitmap;
    // Failures are remembered too, so repeating a failed request does not render again.
    bool cachedOk = false;

    bool Render(uint32_t code, uint32_t format, const Mat2& transform);
};

// Defined where GlyphFont is a complete type, which delete needs to run its destructor.
void GlyphFontDeleter::operator()(GlyphFont* font) const { delete font; }

bool JapaneseFaceAvailable()
{
    GlyphLibrary& library = Library();
    return library.Ready() && library.HasJapaneseFace();
}

GlyphFontPtr CreateGlyphFont(const LogFont& settings)
{
    GlyphLibrary& library = Library();
    if (!library.Ready())
        return nullptr;
    // A name that fills all 32 bytes has no terminator, so the scan is bounded.
    const size_t nameLength = strnlen(settings.lfFaceName, sizeof settings.lfFaceName);
    const bool bold = settings.lfWeight >= 600;
    const bool italic = settings.lfItalic != 0;
    const FaceChoice& choice = library.Choose(settings.lfFaceName, nameLength, bold, italic);
    if (!choice.found)
        return nullptr;
    int64_t em = 0;
    if (!library.EmSize(choice.file, settings.lfHeight, choice.emIsHeight, em))
        return nullptr;
    std::shared_ptr<SizedFace> face = library.Open(choice.file, em);
    if (face == nullptr)
        return nullptr;
    GlyphFontPtr font(new GlyphFont);
    font->face = std::move(face);
    font->em = em;
    font->bold = bold;
    font->italic = italic;
    // fontconfig reports the asked-for style of a face it would synthesise; the face knows its own.
    font->embolden = bold && (font->face->face->style_flags & FT_STYLE_FLAG_BOLD) == 0;
    font->oblique = italic && (font->face->face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    return font;
}

bool GlyphFont::Render(uint32_t code, uint32_t format, const Mat2& transform)
{
    GlyphLibrary& library = Library();
    uint32_t codePoint = 0;
    if (!library.ToCodePoint(code, codePoint))
        return false;

    // A copy of the shared_ptr, so that a fallback face put here stays open until the glyph is
    // done.
    std::shared_ptr<SizedFace> use = face;
    bool makeBold = embolden;
    bool makeSlant = oblique;
    FT_UInt index = FT_Get_Char_Index(use->face, codePoint);
    if (index == 0) {
        // Another Japanese face that has the character, at the same em, styled by hand.
        const FaceFile* other = library.FallbackFor(codePoint);
        if (other == nullptr)
            return false;
        use = library.Open(*other, em);
        if (use == nullptr)
            return false;
        index = FT_Get_Char_Index(use->face, codePoint);
        if (index == 0)
            return false;
        makeBold = bold && (use->face->style_flags & FT_STYLE_FLAG_BOLD) == 0;
        makeSlant = italic && (use->face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    }

    FT_Face ftFace = use->face;
    // Embedded bitmaps are refused because the styling and the transform below work on outlines.
    // Loading also replaces what an earlier glyph left in the slot.
    if (FT_Load_Glyph(ftFace, index, FT_LOAD_NO_BITMAP) != 0)
        return false;
    FT_GlyphSlot slot = ftFace->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    FT_Outline* outline = &slot->outline;
    FT_Vector advance = {slot->advance.x, 0};
    if (makeBold) {
        // Thicker by about a pixel at 24, growing to the right as a smeared glyph would.
        const FT_Pos strength = std::max<FT_Pos>(64, static_cast<FT_Pos>(em * 64 / 24));
        // strength is in 1/64 pixel: em 48 gives 48 * 64 / 24 = 128, two pixels; em 12 gives 32,
        // raised to 64, one pixel.
        FT_Outline_EmboldenXY(outline, strength, 0);
        FT_Outline_Translate(outline, strength / 2, 0);
        advance.x += strength;
    }
    if (makeSlant) {
        FT_Matrix shear = {0x10000, kObliqueShear, 0, 0x10000};
        FT_Outline_Transform(outline, &shear);
    }
    if (!IsIdentity(transform)) {
        // FT_Matrix lists xx, xy, yx, yy, and xy is the share of y in x', which Mat2 calls eM21;
        // hence the swapped middle pair. The advance turns with the outline, so a quarter turn
        // moves it into y.
        FT_Matrix m = {transform.eM11, transform.eM21, transform.eM12, transform.eM22};
        FT_Outline_Transform(outline, &m);
        FT_Vector_Transform(&advance, &m);
    }
    FT_BBox box;
    FT_Outline_Get_CBox(outline, &box);
    // Tested before rendering, so that an extreme transform does not allocate a huge bitmap. The
    // box is in 1/64 pixel and includes control points, so it can exceed the drawn shape.
    if ((static_cast<int64_t>(box.xMax) - box.xMin) / 64 > kMaxBox ||
        (static_cast<int64_t>(box.yMax) - box.yMin) / 64 > kMaxBox)
        return false;
    const bool mono = format == kGgoBitmap;
    if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != (mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY))
        return false;

    const uint32_t w = bm.width;
    const uint32_t h = bm.rows;
    GlyphMetrics& m = cachedMetrics;
    m = {};
    m.gmptGlyphOrigin = {slot->bitmap_left, slot->bitmap_top};
    // Rounds 1/64 pixel to whole pixels: 800 (12.5 pixels) gives 832 >> 6 = 13. The clamp keeps a
    // strongly scaled advance within the 16-bit field.
    m.gmCellIncX = static_cast<int16_t>(std::clamp<FT_Pos>((advance.x + 32) >> 6, INT16_MIN, INT16_MAX));
    m.gmCellIncY = static_cast<int16_t>(std::clamp<FT_Pos>((advance.y + 32) >> 6, INT16_MIN, INT16_MAX));
    bitmap.clear();
    // A blank glyph such as a space succeeds with an empty bitmap and keeps its advance.
    if (w == 0 || h == 0)
        return true;
    m.gmBlackBoxX = w;
    m.gmBlackBoxY = h;
    const size_t absPitch = static_cast<size_t>(bm.pitch < 0 ? -bm.pitch : bm.pitch);
    // Row length follows the target format, not FreeType's pitch: a mono width of 33 gives 64 / 32
    // * 4 = 8 bytes, a gray width of 5 gives 8 / 4 * 4 = 8. The zero fill below supplies the
    // padding.
    const size_t pitch = mono ? (w + 31) / 32 * 4 : (w + 3) / 4 * 4;
    bitmap.assign(pitch * h, 0);
    for (uint32_t r = 0; r < h; ++r) {
        const uint8_t* src = bm.buffer + (bm.pitch >= 0 ? r : h - 1 - r) * absPitch;
        uint8_t* dst = bitmap.data() + r * pitch;
        if (mono) {
            const uint32_t bytes = (w + 7) / 8;
            std::memcpy(dst, src, bytes);
            // Clears the bits beyond the width: for w = 10 the mask 0xFF << 6 leaves 0xC0, the two
            // leftmost pixels of the last byte.
            if (w % 8 != 0)
                dst[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
        } else {
            // Maps 0-255 to 0-64: 255 gives 16447 / 255 = 64, 128 gives 8319 / 255 = 32, and 1
            // gives 0.
            for (uint32_t c = 0; c < w; ++c)
                dst[c] = static_cast<uint8_t>((src[c] * 64 + 127) / 255);
        }
    }
    return true;
}

uint32_t GetGlyphOutline(GlyphFont& font, uint32_t code, uint32_t format, GlyphMetrics& metrics,
    uint32_t bufferSize, uint8_t* buffer, const Mat2& transform)
{
    // Cleared first, so every failing return leaves zeros.
    metrics = {};
    if (format != kGgoBitmap && format != kGgoGray8Bitmap)
        return kGdiError;
    const Mat2& t = font.cachedTransform;
    if (!font.cached || font.cachedCode != code || font.cachedFormat != format || t.eM11 != transform.eM11 ||
        t.eM12 != transform.eM12 || t.eM21 != transform.eM21 || t.eM22 != transform.eM22) {
        font.cached = true;
        font.cachedCode = code;
        font.cachedFormat = format;
        font.cachedTransform = transform;
        font.cachedOk = font.Render(code, format, transform);
        if (!font.cachedOk) {
            // Render writes the metrics after its last failure point, so on failure they still
            // hold the previous glyph's.
            font.cachedMetrics = {};
            font.bitmap.clear();
        }
    }
    if (!font.cachedOk)
        return kGdiError;
    const uint32_t size = static_cast<uint32_t>(font.bitmap.size());
    if (buffer != nullptr && bufferSize != 0) {
        // Fails without disturbing the cached glyph, so a retry with a larger buffer needs no new
        // rendering.
        if (bufferSize < size)
            return kGdiError;
        if (size != 0)
            std::memcpy(buffer, font.bitmap.data(), size);
    }
    metrics = font.cachedMetrics;
    return size;
}

} // namespace platform
