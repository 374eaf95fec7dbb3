#include "model/document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace hm {

static bool same_bytes(const SharedBytes& a, const SharedBytes& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

std::optional<Document> without_hidden(const Document& doc) {
    const auto hidden = [](const Obj& o) { return o.hidden; };
    bool any = false;
    for (const Page& p : doc.pages) any = any || std::any_of(p.objs.begin(), p.objs.end(), hidden);
    if (!any) return std::nullopt;
    Document out = doc;
    for (Page& p : out.pages) std::erase_if(p.objs, hidden);
    return out;
}

bool same_content(const Document& a, const Document& b) {
    if (a.title != b.title || a.pages != b.pages || a.next_id != b.next_id || a.sheet != b.sheet ||
        a.margin != b.margin)
        return false;
    if (a.base_pdf.has_value() != b.base_pdf.has_value()) return false;
    if (a.base_pdf && !same_bytes(*a.base_pdf, *b.base_pdf)) return false;
    if (a.images.size() != b.images.size()) return false;
    for (const auto& [key, bytes] : a.images) {
        auto it = b.images.find(key);
        if (it == b.images.end() || !same_bytes(bytes, it->second)) return false;
    }
    return true;
}

const std::array<PaperSize, 8>& paper_sizes() {
    static const std::array<PaperSize, 8> sizes{{
        {"A3 (297×420mm)", 841.8898f, 1190.5513f},
        {"A4 (210×297mm)", A4_W, A4_H},
        {"A5 (148×210mm)", 419.52756f, 595.27563f},
        {"B4 (257×364mm)", 728.50397f, 1031.811f},
        {"B5 (182×257mm)", 515.9055f, 728.50397f},
        {"レター (8.5×11in)", 612.0f, 792.0f},
        {"はがき (100×148mm)", 283.46457f, 419.52756f},
        {"名刺 (55×91mm)", 155.90552f, 257.95276f},
    }};
    return sizes;
}

Document new_document() {
    Document doc;
    doc.title = "無題";
    doc.pages.push_back(Page{A4_W, A4_H, BgWhite{}, {}});
    doc.next_id = 1;
    return doc;
}

std::uint64_t allocate_id(Document& doc) { return doc.next_id++; }

std::string add_image(Document& doc, SharedBytes bytes) {
    std::string key = "img" + std::to_string(allocate_id(doc));
    doc.images[key] = bytes ? std::move(bytes) : share_bytes({});
    return key;
}

std::string add_image(Document& doc, ByteVec bytes) {
    return add_image(doc, share_bytes(std::move(bytes)));
}

const ByteVec* image_bytes(const Document& doc, const std::string& key) {
    auto it = doc.images.find(key);
    if (it == doc.images.end() || !it->second) return nullptr;
    return it->second.get();
}

float normalized_rotation(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    float r = std::fmod(degrees, 360.0f);
    if (r < 0) r += 360.0f;
    // -1e-9 + 360 rounds to 360 in floats; and no -0.
    if (r >= 360.0f) r = 0.0f;
    return r + 0.0f;
}

CharStyle box_style(const TextBox& box) {
    return {box.font, box.size, box.color, box.weight, box.tracking};
}

CharStyle run_style(const TextBox& box, const TextRun& run) {
    return {run.font ? *run.font : box.font, run.size ? *run.size : box.size, run.color ? *run.color : box.color,
            run.weight ? *run.weight : box.weight, run.tracking ? *run.tracking : box.tracking};
}

bool runs_join(const TextBox& box) {
    if (box.runs.empty()) return true;
    std::size_t at = 0;
    for (const TextRun& r : box.runs) {
        if (box.text.compare(at, r.text.size(), r.text) != 0) return false;
        at += r.text.size();
    }
    return at == box.text.size();
}

std::vector<TextRun> normalized_runs(const TextBox& box) {
    std::vector<TextRun> out;
    const CharStyle base = box_style(box);
    bool styled = false;
    CharStyle last;
    for (const TextRun& r : box.runs) {
        if (r.text.empty()) continue;
        const CharStyle s = run_style(box, r);
        if (!out.empty() && s == last) {
            out.back().text += r.text;
            continue;
        }
        TextRun n;
        n.text = r.text;
        if (s.font != base.font) n.font = s.font;
        if (s.size != base.size) n.size = s.size;
        if (s.color != base.color) n.color = s.color;
        if (s.weight != base.weight) n.weight = s.weight;
        if (s.tracking != base.tracking) n.tracking = s.tracking;
        styled = styled || s != base;
        out.push_back(std::move(n));
        last = s;
    }
    if (!styled) out.clear();
    return out;
}

std::vector<StyleSpan> style_spans(const TextBox& box) {
    std::vector<StyleSpan> out;
    if (box.runs.empty() || !runs_join(box)) {
        out.push_back({0, box.text.size(), box_style(box)});
        return out;
    }
    std::size_t at = 0;
    for (const TextRun& r : box.runs) {
        if (r.text.empty()) continue;
        CharStyle s = run_style(box, r);
        if (!out.empty() && out.back().style == s) {
            out.back().end += r.text.size();
        } else {
            out.push_back({at, at + r.text.size(), std::move(s)});
        }
        at += r.text.size();
    }
    if (out.empty()) out.push_back({0, 0, box_style(box)});
    return out;
}

namespace {

struct Piece {
    std::string text;
    CharStyle style;
};

// The runs with every style filled in; one piece for a box without runs.
std::vector<Piece> pieces_of(const TextBox& box) {
    std::vector<Piece> out;
    for (const StyleSpan& s : style_spans(box))
        out.push_back({box.text.substr(s.begin, s.end - s.begin), s.style});
    return out;
}

// Runs from pieces, against the box's own style.
void set_pieces(TextBox& box, const std::vector<Piece>& pieces) {
    box.runs.clear();
    for (const Piece& p : pieces) {
        TextRun r;
        r.text = p.text;
        r.font = p.style.font;
        r.size = p.style.size;
        r.color = p.style.color;
        r.weight = p.style.weight;
        r.tracking = p.style.tracking;
        box.runs.push_back(std::move(r));
    }
    box.runs = normalized_runs(box);
}

}  // namespace

void follow_text_change(TextBox& box, std::string_view old_text) {
    if (box.runs.empty()) return;
    const std::string_view now = box.text;
    std::size_t prefix = 0;
    while (prefix < old_text.size() && prefix < now.size() && old_text[prefix] == now[prefix]) ++prefix;
    // Whole characters: the stretch starts at a character's first byte.
    while (prefix > 0 && prefix < old_text.size() && (static_cast<unsigned char>(old_text[prefix]) & 0xC0) == 0x80)
        --prefix;
    std::size_t suffix = 0;
    while (suffix < old_text.size() - prefix && suffix < now.size() - prefix &&
           old_text[old_text.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && (static_cast<unsigned char>(old_text[old_text.size() - suffix]) & 0xC0) == 0x80) --suffix;
    const std::size_t removed_end = old_text.size() - suffix;
    const std::string_view inserted = now.substr(prefix, now.size() - suffix - prefix);

    TextBox old = box;
    old.text = std::string(old_text);
    std::vector<Piece> pieces = pieces_of(old);
    std::vector<Piece> out;
    std::size_t at = 0;
    bool placed = inserted.empty();
    for (Piece& p : pieces) {
        const std::size_t b = at, e = at + p.text.size();
        at = e;
        Piece kept{std::string(), p.style};
        // The part before the removed stretch, the inserted bytes where they
        // join this piece, the part after.
        if (b < prefix) kept.text += p.text.substr(0, std::min(e, prefix) - b);
        if (!placed && ((prefix > b && prefix <= e) || (prefix == 0 && b == 0))) {
            kept.text += inserted;
            placed = true;
        }
        if (e > removed_end) kept.text += p.text.substr(std::max(b, removed_end) - b);
        if (!kept.text.empty()) out.push_back(std::move(kept));
    }
    if (!placed) out.push_back({std::string(inserted), box_style(box)});
    set_pieces(box, out);
}

void apply_style(TextBox& box, std::size_t begin, std::size_t end, const std::function<void(CharStyle&)>& change) {
    std::vector<Piece> pieces = pieces_of(box);
    const bool whole = begin >= end;
    if (whole) {
        CharStyle own = box_style(box);
        change(own);
        box.font = own.font;
        box.size = own.size;
        box.color = own.color;
        box.weight = own.weight;
        box.tracking = own.tracking;
        begin = 0;
        end = box.text.size();
    }
    std::vector<Piece> out;
    std::size_t at = 0;
    for (Piece& p : pieces) {
        const std::size_t b = at, e = at + p.text.size();
        at = e;
        const std::size_t cut_b = std::clamp(begin, b, e), cut_e = std::clamp(end, b, e);
        if (cut_b > b) out.push_back({p.text.substr(0, cut_b - b), p.style});
        if (cut_e > cut_b) {
            Piece mid{p.text.substr(cut_b - b, cut_e - cut_b), p.style};
            change(mid.style);
            out.push_back(std::move(mid));
        }
        if (e > cut_e) out.push_back({p.text.substr(cut_e - b), p.style});
    }
    set_pieces(box, out);
}

std::vector<CharStyle> styles_in(const TextBox& box, std::size_t begin, std::size_t end) {
    std::vector<CharStyle> out;
    for (const StyleSpan& s : style_spans(box)) {
        const bool hit = begin < end ? s.begin < end && s.end > begin : (begin > s.begin && begin <= s.end);
        if (hit && (out.empty() || !(out.back() == s.style))) out.push_back(s.style);
    }
    if (out.empty()) out.push_back(box_style(box));
    return out;
}

R turned_bounds(const R& r, float rotation) {
    if (rotation == 0.0f) return r;
    // Exact at the quarter turns, where sin and cos of the float angle
    // would leave a few millionths.
    float c, s;
    if (rotation == 90.0f || rotation == 270.0f) c = 0, s = 1;
    else if (rotation == 180.0f) c = 1, s = 0;
    else {
        const double a = rotation * 3.14159265358979323846 / 180.0;
        c = static_cast<float>(std::fabs(std::cos(a)));
        s = static_cast<float>(std::fabs(std::sin(a)));
    }
    const float w = std::fabs(r.w), h = std::fabs(r.h);
    const float bw = w * c + h * s, bh = w * s + h * c;
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    return R{cx - bw / 2, cy - bh / 2, bw, bh};
}

std::optional<std::size_t> find_object(const Page& page, std::uint64_t id) {
    for (std::size_t i = 0; i < page.objs.size(); ++i)
        if (page.objs[i].id == id) return i;
    return std::nullopt;
}

Document copy(const Document& doc) { return doc; }

R inserted_picture_rect(const Page& page, int px_w, int px_h) {
    const float pw = std::min(page.w - 60, 200.0f);
    const float ph = px_w > 0 ? pw * static_cast<float>(px_h) / static_cast<float>(px_w) : 0.0f;
    return R{(page.w - pw) / 2, (page.h - ph) / 2, pw, ph};
}

std::string page_size_problem(std::size_t number, float w, float h) {
    auto ok = [](float v) { return v >= MIN_PAGE_SIDE && v <= MAX_PAGE_SIDE; };  // false for NaN
    if (ok(w) && ok(h)) return {};
    auto text = [](float v) {
        char buf[32];
        // Plain digits where they stay short, so 100000 does not read 1e+05.
        const bool plain = v > -1e7f && v < 1e7f;
        auto [end, ec] = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                               : std::to_chars(buf, buf + sizeof buf, v);
        return ec == std::errc() ? std::string(buf, end) : std::string("?");
    };
    return "ページ " + std::to_string(number) + " の大きさ (" + text(w) + " × " + text(h) +
           " pt) は扱えません (各辺 3〜14400 pt)";
}

std::string missing_background_problem(const Document& doc, std::size_t source_pages) {
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        const auto* src = std::get_if<BgPdfPage>(&doc.pages[i].bg);
        if (src && (!doc.base_pdf || src->index >= source_pages))
            return "背景のPDFページがありません: ページ " + std::to_string(i + 1);
    }
    return {};
}

std::string loaded_document_problem(Document& doc) {
    // A document without a page has nothing to show or export; no command
    // of ours makes one.
    if (doc.pages.empty()) return "文書にページがありません";
    for (std::size_t i = 0; i < doc.pages.size(); ++i)
        if (std::string why = page_size_problem(i + 1, doc.pages[i].w, doc.pages[i].h); !why.empty()) return why;
    clamp_object_geometry(doc);
    return {};
}

void clamp_object_geometry(Document& doc) {
    auto clamp = [](float& v) { v = std::clamp(v, -MAX_OBJECT_REACH, MAX_OBJECT_REACH); };
    auto clamp_stroke = [&](std::optional<Stroke>& s) {
        if (s) clamp(s->width);
    };
    for (Page& p : doc.pages) {
        for (Obj& o : p.objs) {
            clamp(o.rect.x);
            clamp(o.rect.y);
            clamp(o.rect.w);
            clamp(o.rect.h);
            if (auto* t = std::get_if<TextBox>(&o.kind)) {
                clamp(t->size);
                clamp(t->line_gap);
                clamp(t->padding);
                clamp_stroke(t->stroke);
            } else if (auto* sh = std::get_if<Shape>(&o.kind)) {
                clamp(sh->radius);
                clamp_stroke(sh->stroke);
            } else if (auto* l = std::get_if<Line>(&o.kind)) {
                clamp(l->stroke.width);
            }
        }
    }
}

}  // namespace hm
