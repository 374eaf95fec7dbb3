#include "canvas/gpu.h"

#include <imgui_internal.h>
#include <imgui_freetype.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

namespace hm {

// ---- Textures ------------------------------------------------------------------

TexturePixels::Allocator TexturePixels::imgui_allocator() {
    Allocator a;
    ImGui::GetAllocatorFunctions(&a.alloc, &a.free, &a.user);
    return a;
}

TexturePixels::TexturePixels(const Allocator& a, int width, int height, const std::uint8_t* rgba)
    : allocator_(a), width_(width), height_(height) {
    if (width < 1 || height < 1 || !rgba || !a.alloc) return;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    pixels_ = static_cast<unsigned char*>(a.alloc(bytes, a.user));
    if (pixels_) std::memcpy(pixels_, rgba, bytes);
}

TexturePixels& TexturePixels::operator=(TexturePixels&& o) noexcept {
    if (this != &o) {
        if (pixels_) allocator_.free(pixels_, allocator_.user);
        allocator_ = o.allocator_;
        width_ = o.width_;
        height_ = o.height_;
        pixels_ = o.release();
    }
    return *this;
}

TexturePixels::~TexturePixels() {
    if (pixels_) allocator_.free(pixels_, allocator_.user);
}

std::unique_ptr<GpuTexture> GpuTexture::make(int width, int height, const std::uint8_t* rgba) {
    return adopt(TexturePixels(TexturePixels::imgui_allocator(), width, height, rgba));
}

std::unique_ptr<GpuTexture> GpuTexture::adopt(TexturePixels pixels) {
    const int width = pixels.width(), height = pixels.height();
    if (pixels.empty() || width > MAX_TEXTURE_SIDE || height > MAX_TEXTURE_SIDE) return nullptr;
    if ((ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasTextures) == 0) return nullptr;
    auto host = canvas_host();
    // What ImTextureData::Create sets up, around pixels we already have:
    // from here on the texture owns them and frees them with IM_FREE.
    auto* data = IM_NEW(ImTextureData)();
    data->Format = ImTextureFormat_RGBA32;
    data->Width = width;
    data->Height = height;
    data->BytesPerPixel = 4;
    data->Pixels = pixels.release();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGui::DebugAllocHook(&g.DebugAllocInfo, g.FrameCount, data->Pixels, static_cast<std::size_t>(data->GetSizeInBytes()));
    data->UseColors = true;
    data->UsedRect = ImTextureRect{0, 0, static_cast<unsigned short>(width), static_cast<unsigned short>(height)};
    data->UpdateRect = ImTextureRect{static_cast<unsigned short>(~0), static_cast<unsigned short>(~0), 0, 0};
    data->SetStatus(ImTextureStatus_WantCreate);
    ImGui::RegisterUserTexture(data);
    return std::unique_ptr<GpuTexture>(new GpuTexture(std::move(host), data, width, height));
}

GpuTexture::~GpuTexture() {
    if (host_->alive()) {
        host_->retire(data_);
    } else {
        IM_DELETE(data_);  // the context and its backend are gone
    }
}

bool GpuTexture::drawable() {
    if (data_->Status == ImTextureStatus_OK) {
        if (data_->Pixels) data_->DestroyPixels();
        return true;
    }
    return data_->Status == ImTextureStatus_WantCreate;
}

// ---- Worker ----------------------------------------------------------------------

Worker::Worker() : thread_([this] { run(); }) {}

Worker::~Worker() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool Worker::try_submit(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (running_ || job_) return false;
        job_ = std::move(job);
    }
    wake_.notify_all();
    return true;
}

void Worker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || job_; });
        if (stop_) return;
        std::function<void()> job = std::move(job_);
        job_ = nullptr;
        running_ = true;
        lock.unlock();
        job();
        job = nullptr;  // whatever it holds goes here, off the UI thread
        lock.lock();
        running_ = false;
    }
}

// ---- Host ------------------------------------------------------------------------

void CanvasHost::retire(ImTextureData* data) { retiring_.push_back(data); }

void CanvasHost::collect() {
    // Called before the canvas draws: nothing retired is in a frame that is
    // still to be rendered.
    std::erase_if(retiring_, [](ImTextureData* data) {
        switch (data->Status) {
            case ImTextureStatus_OK:
            case ImTextureStatus_WantUpdates:
                data->SetStatus(ImTextureStatus_WantDestroy);
                data->UnusedFrames = 1;
                return false;
            case ImTextureStatus_WantDestroy:
                return false;
            case ImTextureStatus_WantCreate:  // the backend never made it
            case ImTextureStatus_Destroyed:
                break;
        }
        ImGui::UnregisterUserTexture(data);
        IM_DELETE(data);
        return true;
    });
}

namespace {

// Ems per line as FreeType measures a face (its ascender - descender).
float line_em_of(const LoadedFace& face) {
    float em = 0.0f;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return 0.0f;
    FT_Face ft = nullptr;
    if (face.data && FT_New_Memory_Face(lib, face.data->data(), static_cast<FT_Long>(face.data->size()),
                                        static_cast<FT_Long>(face.face_index), &ft) == 0) {
        if (ft->units_per_EM > 0 && ft->ascender - ft->descender > 0)
            em = static_cast<float>(ft->ascender - ft->descender) / static_cast<float>(ft->units_per_EM);
        FT_Done_Face(ft);
    }
    FT_Done_FreeType(lib);
    return em;
}

ImFont* add_face(ImFontAtlas* atlas, const LoadedFace& face, bool bold) {
    ImFontConfig cfg;
    // The atlas copies the bytes it is given; they stay ours.
    cfg.FontDataOwnedByAtlas = false;
    cfg.FontNo = face.face_index;
    // Unhinted outlines at fractional sizes and positions, as a PDF viewer
    // draws them.
    cfg.FontLoaderFlags = ImGuiFreeTypeLoaderFlags_NoHinting | (bold ? ImGuiFreeTypeLoaderFlags_Bold : 0);
    cfg.PixelSnapH = false;
    cfg.PixelSnapV = false;
    std::snprintf(cfg.Name, sizeof(cfg.Name), "%s%s", face.cache_key.c_str(), bold ? " bold" : "");
    return atlas->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.data->data()),
                                       static_cast<int>(face.data->size()), 16.0f, &cfg);
}

}  // namespace

const DocumentFont* CanvasHost::document_font(const FacePtr& face) {
    if (!face || !face->data || face->data->size() == 0) return nullptr;
    if (auto it = fonts_.find(face.get()); it != fonts_.end()) return it->second.regular ? &it->second : nullptr;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas->Locked) return nullptr;  // asked again once it can take fonts
    DocumentFont font;
    font.face = face;
    font.line_em = line_em_of(*face);
    if (font.line_em > 0.0f) {
        font.regular = add_face(atlas, *face, false);
        font.bold = font.regular ? add_face(atlas, *face, true) : nullptr;
        if (!font.bold) font.bold = font.regular;
    }
    // Remembered either way: a face the rasterizer refuses is not retried
    // every frame.
    auto [it, _] = fonts_.emplace(face.get(), std::move(font));
    return it->second.regular ? &it->second : nullptr;
}

Worker& CanvasHost::worker() {
    if (!worker_) worker_ = std::make_unique<Worker>();
    return *worker_;
}

void CanvasHost::shutdown() {
    alive_ = false;
    for (ImTextureData* data : retiring_) IM_DELETE(data);
    retiring_.clear();
    fonts_.clear();
    worker_.reset();
}

namespace {

void on_context_shutdown(ImGuiContext*, ImGuiContextHook* hook) {
    auto* holder = static_cast<std::shared_ptr<CanvasHost>*>(hook->UserData);
    (*holder)->shutdown();
    delete holder;
    hook->UserData = nullptr;
}

}  // namespace

std::shared_ptr<CanvasHost> canvas_host() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    for (const ImGuiContextHook& hook : ctx->Hooks)
        if (hook.Callback == on_context_shutdown && hook.UserData)
            return *static_cast<std::shared_ptr<CanvasHost>*>(hook.UserData);
    auto host = std::make_shared<CanvasHost>(ctx);
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = on_context_shutdown;
    hook.UserData = new std::shared_ptr<CanvasHost>(host);
    ImGui::AddContextHook(ctx, &hook);
    return host;
}

}  // namespace hm
