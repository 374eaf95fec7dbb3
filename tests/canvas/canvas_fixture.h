// Runs the real canvas frame headless: a window filling the display like the
// shell's central panel, show_canvas inside it with a paint record, and
// mouse and key input through ImGui's event queue.
#pragma once

#include "canvas/canvas.h"
#include "canvas/textures.h"
#include "fonts/fonts.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace hm::test_support {

struct CanvasUi {
    Document doc = new_document();
    std::size_t page = 0;
    hm::Selection selection;
    PaintRecord record;
    int changes = 0;
    CanvasView view = [] {
        CanvasView v;
        v.load_faces_inline = true;
        return v;
    }();
    const FontRegistry* fonts = nullptr;  // the process's registry when null
    // Runs inside the frame after the canvas (a window over it, a command).
    std::function<void()> after;

    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("central", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        record.clear();
        if (show_canvas(doc, page, selection, view, fonts ? fonts : &font_registry(), &record)) ++changes;
        ImGui::End();
        if (after) after();
    }
};

class CanvasTest : public ::testing::Test {
protected:
    CanvasUi ui;
    UiHarness h{[this] { ui.draw(); }};

    void SetUp() override {
        ASSERT_NE(h.font(), nullptr) << "interface fonts missing (scripts/setup.sh installs them)";
        (void)font_registry();  // as the window's start-up scan would have it by now
        h.frame();
    }

    // Frames until no picture decode or page render is under way (the worker
    // does them meanwhile); false after ten seconds. The last frame drew what
    // came in.
    bool settle() {
        for (int i = 0; i < 1000; ++i) {
            h.frame();
            if (!ui.view.textures ||
                (!picture_decode_pending(*ui.view.textures) && !page_render_pending(*ui.view.textures)))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The canvas region of the last frame.
    ScreenRect area() const {
        const auto item = h.find("##canvas");
        EXPECT_TRUE(item);
        if (!item) return {};
        return {{item->min.x, item->min.y}, {item->max.x, item->max.y}};
    }
    PageMapping mapping() const {
        const Page& p = ui.doc.pages.at(ui.page);
        return PageMapping{area().center(), ui.view.pan, {p.w, p.h}, ui.view.zoom};
    }
    Vec2 screen_of(Vec2 page_point) const { return mapping().to_screen(page_point); }

    // ---- Input, one event per frame ----
    void move_to(Vec2 p) {
        h.io().AddMousePosEvent(p.x, p.y);
        h.frame();
    }
    void button(ImGuiMouseButton b, bool down) {
        h.io().AddMouseButtonEvent(b, down);
        h.frame();
    }
    void key(ImGuiKey k, bool down) {
        h.io().AddKeyEvent(k, down);
        h.frame();
    }
    void wheel(float dy) {
        h.io().AddMouseWheelEvent(0.0f, dy);
        h.frame();
    }
    void click(Vec2 p) {
        move_to(p);
        button(ImGuiMouseButton_Left, true);
        button(ImGuiMouseButton_Left, false);
    }
    // Press at `from`, pass through every point of `path`, release at the
    // last one.
    void drag(Vec2 from, std::initializer_list<Vec2> path, ImGuiMouseButton b = ImGuiMouseButton_Left) {
        move_to(from);
        button(b, true);
        for (Vec2 p : path) move_to(p);
        button(b, false);
    }

    // ---- Reading the record ----
    std::vector<PaintOp> ops(PaintOp::Kind kind) const {
        std::vector<PaintOp> out;
        for (const PaintOp& op : ui.record)
            if (op.kind == kind) out.push_back(op);
        return out;
    }
    std::vector<PaintOp> ops(PaintOp::Kind kind, Rgba colour) const {
        std::vector<PaintOp> out;
        for (const PaintOp& op : ops(kind))
            if (op.colour == colour) out.push_back(op);
        return out;
    }
};

// A page of w × h with the given objects, as the whole document.
inline Document one_page(float w, float h, std::vector<Obj> objs = {}) {
    Document d = new_document();
    d.pages = {Page{w, h, BgWhite{}, std::move(objs)}};
    d.next_id = 100;
    return d;
}

inline Obj shape_obj(std::uint64_t id, R r, ShapeKind kind = ShapeKind::Rect) {
    Shape s;
    s.kind = kind;
    s.fill = Rgba{200, 80, 40, 255};
    return Obj{id, r, s};
}

// A PNG of w × h pixels of one colour.
inline ByteVec png_bytes(int w, int h, Rgba c) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = c.r;
        px[i + 1] = c.g;
        px[i + 2] = c.b;
        px[i + 3] = c.a;
    }
    ByteVec out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* bytes = static_cast<const std::uint8_t*>(data);
            static_cast<ByteVec*>(ctx)->insert(static_cast<ByteVec*>(ctx)->end(), bytes, bytes + size);
        },
        &out, w, h, 4, px.data(), w * 4);
    return out;
}

}  // namespace hm::test_support
