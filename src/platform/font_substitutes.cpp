#include "platform/font_substitutes.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#ifndef _WIN32
#include <fontconfig/fontconfig.h>
#endif

namespace hm {

#ifdef _WIN32

std::vector<FontSubstitute> font_substitutes(const std::string&, std::u32string_view) { return {}; }

std::vector<FontFileFace> font_fallback_faces(const std::string&, bool, char32_t) { return {}; }

#else

namespace {

// Distinct characters worth asking about; a box of one repeated letter
// asks once.
std::vector<char32_t> distinct_visible(std::u32string_view text) {
    constexpr std::size_t LIMIT = 512;  // enough to tell scripts apart
    std::vector<char32_t> out;
    for (char32_t c : text) {
        if (c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x3000) continue;
        if (std::find(out.begin(), out.end(), c) != out.end()) continue;
        out.push_back(c);
        if (out.size() == LIMIT) break;
    }
    return out;
}

// The sorted faces for one family name, kept for the life of the process:
// an import asks about the same few names for every text box.
class SortCache {
public:
    // Runs `use` on the sorted set under the lock; null when fontconfig fails.
    template <class F>
    void with_sorted(const std::string& family, F&& use) {
        run(family, [&] { return sort(family, std::nullopt); }, use);
    }

    // Same for the fallback sort of a family at a weight (bold or not).
    template <class F>
    void with_fallback_sorted(const std::string& family, bool bold, F&& use) {
        // Its own key space: a family name holds no NUL.
        const std::string key = family + std::string(1, '\0') + (bold ? "bold" : "regular");
        run(key, [&] { return sort(family, bold); }, use);
    }

private:
    template <class Make, class F>
    void run(const std::string& family, Make&& make, F& use) {
        std::lock_guard lock(mutex_);
        if (!ready_) {
            ready_ = true;
            ok_ = FcInit() == FcTrue;
        }
        if (!ok_) return use(nullptr);
        auto it = sets_.find(family);
        if (it != sets_.end()) return use(it->second);
        FcFontSet* set = make();
        // A hostile file can name thousands of families; only the first
        // few hundred are kept.
        if (set && sets_.size() < 256) {
            sets_.emplace(family, set);
            return use(set);
        }
        use(set);
        if (set) FcFontSetDestroy(set);
    }

    // With a weight: the sort for characters the family lacks.
    static FcFontSet* sort(const std::string& family, std::optional<bool> bold) {
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return nullptr;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        if (bold) {
            // The document is Japanese: kanji shared with Chinese should come
            // in Japanese shapes.
            FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
            FcPatternAddInteger(pattern, FC_WEIGHT, *bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        }
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        return set;
    }

    std::mutex mutex_;
    bool ready_ = false;
    bool ok_ = false;
    std::map<std::string, FcFontSet*> sets_;
};

SortCache& sort_cache() {
    // Never destroyed: fontconfig may already be torn down at exit.
    static SortCache* cache = new SortCache;
    return *cache;
}

}  // namespace

std::vector<FontSubstitute> font_substitutes(const std::string& family, std::u32string_view text) {
    std::vector<FontSubstitute> out;
    // fontconfig takes C strings: a name with a NUL in it names no family.
    if (family.find('\0') != std::string::npos) return out;
    const std::vector<char32_t> wanted = distinct_visible(text);
    sort_cache().with_sorted(family, [&](FcFontSet* set) {
        if (!set) return;
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* face = set->fonts[i];
            FontSubstitute sub;
            FcChar8* name = nullptr;
            for (int n = 0; FcPatternGetString(face, FC_FAMILY, n, &name) == FcResultMatch; ++n)
                sub.families.emplace_back(reinterpret_cast<const char*>(name));
            if (sub.families.empty()) continue;
            FcCharSet* chars = nullptr;
            if (FcPatternGetCharSet(face, FC_CHARSET, 0, &chars) != FcResultMatch) chars = nullptr;
            for (char32_t c : wanted)
                if (!chars || !FcCharSetHasChar(chars, c)) ++sub.missing;
            out.push_back(std::move(sub));
        }
    });
    return out;
}

std::vector<FontFileFace> font_fallback_faces(const std::string& family, bool bold, char32_t ch) {
    std::vector<FontFileFace> out;
    if (family.find('\0') != std::string::npos) return out;
    sort_cache().with_fallback_sorted(family, bold, [&](FcFontSet* set) {
        if (!set) return;
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* face = set->fonts[i];
            FcCharSet* chars = nullptr;
            if (FcPatternGetCharSet(face, FC_CHARSET, 0, &chars) != FcResultMatch || !chars) continue;
            if (!FcCharSetHasChar(chars, ch)) continue;
            FcChar8* file = nullptr;
            if (FcPatternGetString(face, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            int index = 0;
            if (FcPatternGetInteger(face, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            // Named instances of variable fonts carry their number above bit 16.
            if (index < 0 || (index >> 16) != 0) continue;
            out.push_back({std::filesystem::path(reinterpret_cast<const char*>(file)), static_cast<std::uint32_t>(index)});
        }
    });
    return out;
}

#endif

}  // namespace hm
