// Draws one page of a document with the real canvas in a real SDL + OpenGL
// window and writes what the window shows to a PNG: the screen side of the
// screen-versus-PDF comparison, and screenshots to look at. Runs under Xvfb.
//
//   canvas_snapshot (--template N | --package FILE | --pdf FILE) --out PNG
//                   [--page I] [--zoom Z] [--size WxH] [--grid] [--select ID] [--crop-page]
//
// --crop-page writes only the page, placed on whole pixels, so it lines up
// with pdftoppm at 72 × zoom dots per inch.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl2.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/geometry.h"
#include "fonts/fonts.h"
#include "model/package.h"
#include "pdf_render/pdf_render.h"
#include "platform/files.h"
#include "support/ui_harness.h"
#include "templates/templates.h"

namespace {

// The template number and the selected id are optional so that a 0 given on the command line still
// counts as given.
struct Options {
    std::optional<int> template_index;
    std::string package, pdf, out;
    std::size_t page = 0;
    float zoom = 1.0f;
    int width = 1280, height = 1024;
    bool grid = false;
    bool crop_page = false;
    std::optional<std::uint64_t> select;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the word after the option and steps past it, so it is not parsed as an option
        // itself. A missing last value reads as an empty string: numbers become 0, paths stay
        // empty and --size keeps its defaults.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--template") o.template_index = std::atoi(next());
        else if (a == "--package") o.package = next();
        else if (a == "--pdf") o.pdf = next();
        else if (a == "--out") o.out = next();
        else if (a == "--page") o.page = static_cast<std::size_t>(std::atoi(next()));
        else if (a == "--zoom") o.zoom = std::strtof(next(), nullptr);
        else if (a == "--size") std::sscanf(next(), "%dx%d", &o.width, &o.height);
        else if (a == "--grid") o.grid = true;
        else if (a == "--select") o.select = std::strtoull(next(), nullptr, 10);
        else if (a == "--crop-page") o.crop_page = true;
        else return false;
    }
    // An output path and at least one source are required; everything else has a default.
    return !o.out.empty() && (o.template_index || !o.package.empty() || !o.pdf.empty());
}

// With several sources given, the template wins over the package and the package over the PDF. An
// empty result means that reading or opening failed.
std::optional<hm::Document> load(const Options& o) {
    if (o.template_index) return hm::make_template(*o.template_index);
    if (!o.package.empty()) {
        auto doc = hm::load_package(o.package);
        if (!doc) return std::nullopt;
        return std::move(doc.value());
    }
    auto bytes = hm::read_file(o.pdf);
    if (!bytes) return std::nullopt;
    auto doc = hm::open_pdf_for_overlay(o.pdf, hm::share_bytes(std::move(bytes.value())));
    if (!doc) return std::nullopt;
    return std::move(doc.value());
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, opt)) {
        std::fprintf(stderr, "usage: canvas_snapshot (--template N | --package FILE | --pdf FILE) --out PNG "
                             "[--page I] [--zoom Z] [--size WxH] [--grid] [--select ID] [--crop-page]\n");
        return 2;
    }
    auto loaded = load(opt);
    if (!loaded) {
        std::fprintf(stderr, "cannot load the document\n");
        return 1;
    }
    hm::Document doc = std::move(*loaded);
    (void)hm::font_registry();  // scanned before the first frame, so it shows text

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("canvas_snapshot", 0, 0, opt.width, opt.height, SDL_WINDOW_OPENGL);
    if (!window) {
        std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    SDL_GL_MakeCurrent(window, gl);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 150");
    if (!hm::test_support::load_ui_fonts()) std::fprintf(stderr, "interface fonts missing\n");

    hm::CanvasView view;
    view.load_faces_inline = true;  // the snapshot is one frame: every face in it
    // The page alone fills the window, as the PDF is compared with it.
    view.rulers = false;
    view.scrollbars = false;
    view.zoom = opt.zoom;
    view.snap_to_grid = opt.grid;
    hm::Selection selection;
    if (opt.select) selection = {*opt.select};
    ImVec2 area_min, area_max;

    auto frame = [&] {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // No pointer over the canvas: nothing may react to where it happens to be.
        io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        area_min = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        area_max = ImVec2(area_min.x + avail.x, area_min.y + avail.y);
        hm::show_canvas(doc, opt.page, selection, view, hm::font_registry_if_ready());
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::Render();
        glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    };

    // Let the fonts, pictures and page renders arrive.
    frame();
    const bool has_page = opt.page < doc.pages.size();
    if (opt.crop_page && has_page) {
        // Put the page's corner on a whole pixel, as pdftoppm has it.
        const hm::Page& p = doc.pages[opt.page];
        const float cx = (area_min.x + area_max.x) * 0.5f, cy = (area_min.y + area_max.y) * 0.5f;
        const float minx = cx - p.w * view.zoom * 0.5f, miny = cy - p.h * view.zoom * 0.5f;
        view.pan = hm::Vec2{std::round(minx) - minx, std::round(miny) - miny};
    }
    for (int i = 0; i < 1000; ++i) {
        frame();
        if (i >= 3 && !hm::canvas_busy(view)) break;
        SDL_GL_SwapWindow(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    frame();
    frame();  // a texture made in the last frame is drawn by now

    int x0 = 0, y0 = 0, w = static_cast<int>(io.DisplaySize.x), h = static_cast<int>(io.DisplaySize.y);
    if (opt.crop_page && has_page) {
        const hm::Page& p = doc.pages[opt.page];
        const float cx = (area_min.x + area_max.x) * 0.5f + view.pan.x;
        const float cy = (area_min.y + area_max.y) * 0.5f + view.pan.y;
        x0 = static_cast<int>(std::lround(cx - p.w * view.zoom * 0.5f));
        y0 = static_cast<int>(std::lround(cy - p.h * view.zoom * 0.5f));
        const int pw = static_cast<int>(std::ceil(p.w * view.zoom)), ph = static_cast<int>(std::ceil(p.h * view.zoom));
        const int x1 = std::min(w, x0 + pw), y1 = std::min(h, y0 + ph);
        x0 = std::max(0, x0);
        y0 = std::max(0, y0);
        w = x1 - x0;
        h = y1 - y0;
    }
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    const int fb_h = static_cast<int>(io.DisplaySize.y);
    glReadPixels(x0, fb_h - y0 - h, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    // OpenGL's rows run bottom-up.
    std::vector<unsigned char> flipped(rgb.size());
    for (int y = 0; y < h; ++y)
        std::memcpy(&flipped[static_cast<std::size_t>(y) * w * 3], &rgb[static_cast<std::size_t>(h - 1 - y) * w * 3],
                    static_cast<std::size_t>(w) * 3);
    const int ok = stbi_write_png(opt.out.c_str(), w, h, 3, flipped.data(), w * 3);
    SDL_GL_SwapWindow(window);

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return ok ? 0 : 1;
}
