// Draws the application icon at build time: a white page on a blue tile
// with a cherry blossom. Writes the PNG (256 × 256 unless SIZE says) and,
// when asked, a C++ source that embeds its bytes; "-" for OUT.cpp asks for
// the PNG alone, as the installed icon sizes need.
// Usage: make_icon OUT.png [OUT.cpp|-] [SIZE]
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgba {
    float r, g, b, a;
};

// Inside tests in a 256-unit design space.
bool in_round_rect(float x, float y, float x0, float y0, float x1, float y1, float r) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    const float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}
bool in_circle(float x, float y, float cx, float cy, float r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }

// A petal: an ellipse pointing away from the flower's centre.
bool in_petal(float x, float y, float cx, float cy, float angle) {
    const float dx = x - cx, dy = y - cy;
    const float u = dx * std::cos(angle) + dy * std::sin(angle) - 25.0f;
    const float v = -dx * std::sin(angle) + dy * std::cos(angle);
    if ((u * u) / (22.0f * 22.0f) + (v * v) / (15.0f * 15.0f) > 1.0f) return false;
    // The notch at the tip of a cherry petal.
    return !(u > 14.0f && std::fabs(v) < (u - 14.0f) * 0.7f);
}

Rgba over(Rgba dst, Rgba src) {
    const float a = src.a + dst.a * (1 - src.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto mix = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
    return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), a};
}

Rgba sample(float x, float y) {
    Rgba c{0, 0, 0, 0};
    // Tile with a gentle vertical gradient.
    if (in_round_rect(x, y, 8, 8, 248, 248, 52)) {
        const float t = y / 256.0f;
        c = over(c, {(0 + 20 * t) / 255, (122 - 32 * t) / 255, (214 - 34 * t) / 255, 1});
    }
    // Page shadow, page, folded corner.
    if (in_round_rect(x, y, 62, 42, 190, 218, 6)) c = over(c, {0, 0, 0, 0.22f});
    // The page's top-right corner is cut along a diagonal and folded down.
    const bool cut = x > 150 && y < 70 && (y - 36) < (x - 150);
    const bool page = in_round_rect(x, y, 56, 36, 184, 212, 6) && !cut;
    if (page) c = over(c, {1, 1, 1, 1});
    if (x >= 150 && y <= 70 && (y - 36) >= (x - 150)) c = over(c, {0.80f, 0.86f, 0.93f, 1});
    // Lines of text on the page: a bold headline and body lines.
    if (page) {
        if (in_round_rect(x, y, 74, 60, 140, 74, 4)) c = over(c, {0.90f, 0.20f, 0.25f, 1});
        for (int i = 0; i < 4; ++i) {
            const float ly = 92 + i * 20.0f;
            const float len = i == 3 ? 70 : 96;
            if (in_round_rect(x, y, 74, ly, 74 + len, ly + 8, 4)) c = over(c, {0.62f, 0.68f, 0.76f, 1});
        }
    }
    // The blossom, lower right, over the page's edge.
    const float fx = 180, fy = 184;
    bool petal = false;
    for (int k = 0; k < 5; ++k)
        if (in_petal(x, y, fx, fy, -1.5708f + k * 1.2566f)) petal = true;
    if (petal) c = over(c, {1.0f, 0.56f, 0.72f, 1});
    if (petal && in_circle(x, y, fx, fy, 30)) c = over(c, {1.0f, 0.78f, 0.86f, 0.55f});
    if (in_circle(x, y, fx, fy, 8)) c = over(c, {1.0f, 0.84f, 0.30f, 1});
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_icon OUT.png [OUT.cpp|-] [SIZE]\n");
        return 2;
    }
    const int size = argc > 3 ? std::atoi(argv[3]) : 256;
    if (size < 8 || size > 4096) return 2;
    constexpr int SS = 4;  // samples per axis, for smooth edges
    std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4);
    const float scale = 256.0f / static_cast<float>(size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < SS; ++sy)
                for (int sx = 0; sx < SS; ++sx) {
                    Rgba c = sample((x + (sx + 0.5f) / SS) * scale, (y + (sy + 0.5f) / SS) * scale);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * size + x) * 4];
            p[0] = static_cast<std::uint8_t>(a > 0 ? std::lround(r / a * 255) : 0);
            p[1] = static_cast<std::uint8_t>(a > 0 ? std::lround(g / a * 255) : 0);
            p[2] = static_cast<std::uint8_t>(a > 0 ? std::lround(b / a * 255) : 0);
            p[3] = static_cast<std::uint8_t>(std::lround(a / (SS * SS) * 255));
        }
    }
    if (!stbi_write_png(argv[1], size, size, 4, px.data(), size * 4)) return 1;
    if (argc > 2 && std::string(argv[2]) != "-") {
        std::ifstream in(argv[1], std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream out(argv[2]);
        out << "// Made by assets/make_icon.cpp at build time.\n#include <cstddef>\n#include <cstdint>\n\n"
               "namespace hm {\nextern const std::uint8_t APP_ICON_PNG[];\nextern const std::size_t APP_ICON_PNG_SIZE;\n"
               "const std::uint8_t APP_ICON_PNG[] = {";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i % 16 == 0) out << "\n   ";
            out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
        }
        out << "\n};\nconst std::size_t APP_ICON_PNG_SIZE = " << bytes.size() << ";\n}  // namespace hm\n";
        if (!out) return 1;
    }
    return 0;
}
