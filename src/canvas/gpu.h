// The canvas's side of the renderer: textures handed to Dear ImGui's own
// texture system (the renderer backend creates, and later destroys, them the
// way it does the font atlas), the document faces added to the font atlas,
// and one worker thread for slow rendering. All of it belongs to one ImGui
// context and goes away with it.
#pragma once

#include <imgui.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fonts/fonts.h"

namespace hm {

// The longest side of any texture the canvas makes: larger pictures are
// scaled down, larger page renders are asked for at a smaller scale. Every
// OpenGL 3 implementation takes 8192; this leaves room.
inline constexpr int MAX_TEXTURE_SIDE = 4096;

class CanvasHost;

// Bytes in ImGui's own allocator, so a texture or the font atlas can take
// them over without a copy in the frame. Made on any thread (a worker copies
// into them), with the allocator functions read on the UI thread.
class ImGuiBytes {
public:
    struct Allocator {
        ImGuiMemAllocFunc alloc = nullptr;
        ImGuiMemFreeFunc free = nullptr;
        void* user = nullptr;
    };
    // The current context's allocator; call on the UI thread.
    static Allocator imgui_allocator();

    ImGuiBytes() = default;
    // A copy of `size` bytes; empty when out of memory.
    ImGuiBytes(const Allocator& a, const std::uint8_t* from, std::size_t size);
    ImGuiBytes(ImGuiBytes&& o) noexcept { *this = std::move(o); }
    ImGuiBytes& operator=(ImGuiBytes&& o) noexcept;
    ~ImGuiBytes();

    bool empty() const { return bytes_ == nullptr; }
    std::size_t size() const { return size_; }
    // Hands the buffer over; the taker frees it with the allocator (IM_FREE).
    unsigned char* release() {
        unsigned char* p = bytes_;
        bytes_ = nullptr;
        size_ = 0;
        return p;
    }

private:
    Allocator allocator_;
    std::size_t size_ = 0;
    unsigned char* bytes_ = nullptr;
};

// RGBA pixels in ImGui's memory, for a texture to take over.
class TexturePixels {
public:
    using Allocator = ImGuiBytes::Allocator;
    static Allocator imgui_allocator() { return ImGuiBytes::imgui_allocator(); }

    TexturePixels() = default;
    // A copy of width × height RGBA pixels; empty when out of memory.
    TexturePixels(const Allocator& a, int width, int height, const std::uint8_t* rgba);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return bytes_.empty(); }
    unsigned char* release() { return bytes_.release(); }

private:
    int width_ = 0, height_ = 0;
    ImGuiBytes bytes_;
};

// A face's bytes copied into ImGui's memory off the UI thread, for the atlas
// to take over (CanvasHost::adopt_document_font): the copy the atlas would
// otherwise make in the frame is megabytes for a Japanese face.
struct AtlasBytes {
    FacePtr face;
    ImGuiBytes bytes;
};

// One RGBA texture (straight alpha) of the renderer backend. Dropping it
// asks the backend to destroy it once no frame in flight draws it.
class GpuTexture {
public:
    // Null when the renderer cannot make textures or the size is not 1..MAX
    // on both sides. `rgba` holds width × height × 4 bytes, rows from the top.
    static std::unique_ptr<GpuTexture> make(int width, int height, const std::uint8_t* rgba);
    // The same, taking over pixels made beforehand (no copy in the frame).
    static std::unique_ptr<GpuTexture> adopt(TexturePixels pixels);
    ~GpuTexture();
    GpuTexture(const GpuTexture&) = delete;
    GpuTexture& operator=(const GpuTexture&) = delete;

    // Drawable this frame: made already, or made by the backend before it
    // renders this frame. Frees our copy of the pixels once the backend has
    // its own.
    bool drawable();
    // The backend dropped it (its device objects were destroyed): make anew.
    bool lost() const { return data_->Status == ImTextureStatus_Destroyed; }
    ImTextureRef ref() { return data_->GetTexRef(); }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    GpuTexture(std::shared_ptr<CanvasHost> host, ImTextureData* data, int w, int h)
        : host_(std::move(host)), data_(data), width_(w), height_(h) {}
    std::shared_ptr<CanvasHost> host_;
    ImTextureData* data_;
    int width_, height_;
};

// A face of the font registry added to the atlas, plain and emboldened.
struct DocumentFont {
    FacePtr face;  // keeps the registry's bytes alive
    ImFont* regular = nullptr;
    ImFont* bold = nullptr;  // null until asked for
    // FreeType sizes a face by its line (ascender - descender); this many
    // ems make one line, so an em of E pixels is asked for as E × line_em.
    float line_em = 1.0f;
};

// Runs one job at a time on its own thread; submitting while a job runs is
// refused, so the caller decides again next frame what is most wanted.
class Worker {
public:
    Worker();
    ~Worker();  // waits for the job under way
    bool try_submit(std::function<void()> job);

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

class CanvasHost {
public:
    explicit CanvasHost(ImGuiContext* ctx) : ctx_(ctx) {}

    // Once a frame: hands dropped textures to the backend to destroy and
    // forgets the ones it destroyed.
    void collect();

    // The atlas fonts of a registry face, added on first use (the emboldened
    // one when `bold` asks for it); null when the atlas cannot take fonts now
    // (a renderer without texture updates).
    const DocumentFont* document_font(const FacePtr& face, bool bold = false);

    Worker& worker();

    // Whether the atlas has the face's fonts already; the faces it has.
    bool has_document_font(const LoadedFace* face) const { return fonts_.count(face) != 0; }
    std::vector<const LoadedFace*> document_faces() const {
        std::vector<const LoadedFace*> out;
        for (const auto& entry : fonts_) out.push_back(entry.first);
        return out;
    }
    // Adds a face to the atlas from bytes copied on a worker (no copy in the
    // frame); nothing when it is there already or the atlas cannot take fonts.
    void adopt_document_font(AtlasBytes copied);

    bool alive() const { return alive_; }
    void retire(ImTextureData* data);
    void shutdown();  // the context is going away

private:
    const DocumentFont* add_document_font(const FacePtr& face, bool bold, ImGuiBytes copied);
    ImGuiContext* ctx_;
    bool alive_ = true;
    std::vector<ImTextureData*> retiring_;
    std::map<const LoadedFace*, DocumentFont> fonts_;  // each holds its face, so no address is reused
    std::unique_ptr<Worker> worker_;
};

// The host of the current ImGui context, made on first use; call inside a frame.
std::shared_ptr<CanvasHost> canvas_host();

}  // namespace hm
