#include "canvas/gpu.h"

#include <imgui_internal.h>
#include <imgui_freetype.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <climits>
#include <cstring>

namespace hm {

// ---- Textures ------------------------------------------------------------------

ImGuiBytes::Allocator ImGuiBytes::imgui_allocator() {
    Allocator a;
    ImGui::GetAllocatorFunctions(&a.alloc, &a.free, &a.user);
    return a;
}

ImGuiBytes::ImGuiBytes(const Allocator& a, const std::uint8_t* from, std::size_t size) : allocator_(a) {
    if (size == 0 || !from || !a.alloc) return;
    bytes_ = static_cast<unsigned char*>(a.alloc(size, a.user));
    if (!bytes_) return;
    std::memcpy(bytes_, from, size);
    size_ = size;
}

ImGuiBytes& ImGuiBytes::operator=(ImGuiBytes&& o) noexcept {
    if (this != &o) {
        if (bytes_) allocator_.free(bytes_, allocator_.user);
        allocator_ = o.allocator_;
        size_ = o.size_;
        bytes_ = o.release();
    }
    return *this;
}

ImGuiBytes::~ImGuiBytes() {
    if (bytes_) allocator_.free(bytes_, allocator_.user);
}

TexturePixels::TexturePixels(const Allocator& a, int width, int height, const std::uint8_t* rgba)
    : width_(width), height_(height) {
    if (width < 1 || height < 1) return;
    bytes_ = ImGuiBytes(a, rgba, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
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

// `own`: a copy made beforehand in ImGui's memory that the atlas takes over;
// without it the atlas copies the face's bytes itself.
ImFont* add_face(ImFontAtlas* atlas, const LoadedFace& face, bool bold, ImGuiBytes own = {}) {
    ImFontConfig cfg;
    const bool adopt = !own.empty() && own.size() == face.data->size() && own.size() <= INT_MAX;
    cfg.FontDataOwnedByAtlas = adopt;
    cfg.FontNo = face.face_index;
    // Unhinted outlines at fractional sizes and positions, as a PDF viewer
    // draws them.
    cfg.FontLoaderFlags = ImGuiFreeTypeLoaderFlags_NoHinting | (bold ? ImGuiFreeTypeLoaderFlags_Bold : 0);
    cfg.PixelSnapH = false;
    cfg.PixelSnapV = false;
    std::snprintf(cfg.Name, sizeof(cfg.Name), "%s%s", face.cache_key.c_str(), bold ? " bold" : "");
    // The atlas frees what it owns with IM_FREE, even when it refuses the face.
    void* bytes = adopt ? static_cast<void*>(own.release()) : const_cast<std::uint8_t*>(face.data->data());
    return atlas->AddFontFromMemoryTTF(bytes, static_cast<int>(face.data->size()), 16.0f, &cfg);
}

}  // namespace

const DocumentFont* CanvasHost::document_font(const FacePtr& face, bool bold) {
    return add_document_font(face, bold, {});
}

void CanvasHost::adopt_document_font(AtlasBytes copied) {
    if (!has_document_font(copied.face.get())) (void)add_document_font(copied.face, false, std::move(copied.bytes));
}

const DocumentFont* CanvasHost::add_document_font(const FacePtr& face, bool bold, ImGuiBytes copied) {
    if (!face || !face->data || face->data->size() == 0) return nullptr;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    auto it = fonts_.find(face.get());
    if (it == fonts_.end()) {
        if (atlas->Locked) return nullptr;  // asked again once it can take fonts
        DocumentFont font;
        font.face = face;
        font.line_em = line_em_of(*face);
        if (font.line_em > 0.0f) font.regular = add_face(atlas, *face, false, std::move(copied));
        // Remembered either way: a face the rasterizer refuses is not retried
        // every frame.
        it = fonts_.emplace(face.get(), std::move(font)).first;
    }
    DocumentFont& font = it->second;
    if (!font.regular) return nullptr;
    // The emboldened copy only once text asks for it: the atlas keeps a copy
    // of the face's bytes per font, megabytes for a Japanese face.
    if (bold && !font.bold) {
        if (atlas->Locked) return nullptr;
        font.bold = add_face(atlas, *face, true);
        if (!font.bold) font.bold = font.regular;
    }
    return &font;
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
