/*
 * Carries the rules of the document model: comparing documents, keeping character runs in step
 * with a box's text, fitting, scaling and flattening groups, finding nested objects, and checking
 * loaded values. Text edits turn the runs into pieces with complete styles, change those, and
 * rebuild the runs as differences from the box's own style. A group's children hold page
 * coordinates from before the group's turn; fit_group sets the group's rect to the union of their
 * bounds, and scaling and clamping both end with it. The functions that look for a problem return
 * a message, empty when there is none.
 */
#include "model/document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace hm {

static bool same_bytes(const SharedBytes& a, const SharedBytes& b) {
    // Two documents often share one buffer, and equal pointers spare the byte by byte comparison.
    // Null equals only null.
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

namespace {

bool any_hidden(const std::vector<Obj>& objs) {
    for (const Obj& o : objs) {
        if (o.hidden) return true;
        if (const auto* g = std::get_if<Group>(&o.kind); g && any_hidden(g->objs)) return true;
    }
    return false;
}

// Inside groups too: a child can be hidden on its own.
void erase_hidden(std::vector<Obj>& objs) {
    // Hidden objects go first, so the loop below does not descend into a group that is already
    // gone. A visible group stays even when all its children were erased.
    std::erase_if(objs, [](const Obj& o) { return o.hidden; });
    for (Obj& o : objs)
        if (auto* g = std::get_if<Group>(&o.kind)) erase_hidden(g->objs);
}

}  // namespace

// An empty result means that nothing is hidden, so the caller can go on with `doc` itself and no
// copy is made.
std::optional<Document> without_hidden(const Document& doc) {
    bool any = false;
    for (const Page& p : doc.pages) any = any || any_hidden(p.objs);
    if (!any) return std::nullopt;
    Document out = doc;
    for (Page& p : out.pages) erase_hidden(p.objs);
    return out;
}

bool same_content(const Document& a, const Document& b) {
    if (a.title != b.title || a.pages != b.pages || a.next_id != b.next_id || a.sheet != b.sheet ||
        a.margin != b.margin)
        return false;
    // Both must have a base PDF or both lack one; after this line, testing one side is enough
    // before both are read.
    if (a.base_pdf.has_value() != b.base_pdf.has_value()) return false;
    if (a.base_pdf && !same_bytes(*a.base_pdf, *b.base_pdf)) return false;
    // With equal counts, finding each key of `a` in `b` proves that the key sets match, so `b`
    // needs no pass of its own.
    if (a.images.size() != b.images.size()) return false;
    for (const auto& [key, bytes] : a.images) {
        auto it = b.images.find(key);
        if (it == b.images.end() || !same_bytes(bytes, it->second)) return false;
    }
    return true;
}

// Sides are in points, 72 to the inch: 297 mm × 72 / 25.4 = 841.89. The table is built on the
// first call and the reference stays valid afterwards.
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

// Hands out the current value and then steps on, so next_id has to stay above the ids in use.
std::uint64_t allocate_id(Document& doc) { return doc.next_id++; }

std::string add_image(Document& doc, SharedBytes bytes) {
    // Image keys draw on the same counter as other ids: with next_id 5 the key is "img5" and
    // next_id becomes 6.
    std::string key = "img" + std::to_string(allocate_id(doc));
    // A null buffer is stored as empty bytes, so the key exists but holds no data.
    doc.images[key] = bytes ? std::move(bytes) : share_bytes({});
    return key;
}

std::string add_image(Document& doc, ByteVec bytes) {
    return add_image(doc, share_bytes(std::move(bytes)));
}

// Null for an unknown key as well as for an entry without a buffer. The pointer is borrowed: it
// lasts only while something still holds those bytes.
const ByteVec* image_bytes(const Document& doc, const std::string& key) {
    auto it = doc.images.find(key);
    if (it == doc.images.end() || !it->second) return nullptr;
    return it->second.get();
}

float normalized_rotation(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    // fmod keeps the sign of its input, hence the step below: -450 gives -90 and then 270, while
    // 725 gives 5 at once.
    float r = std::fmod(degrees, 360.0f);
    if (r < 0) r += 360.0f;
    // -1e-9 + 360 rounds to 360 in floats; and no -0.
    if (r >= 360.0f) r = 0.0f;
    // -360 leaves fmod as -0, which the test for r < 0 does not catch; adding +0 turns it into +0.
    return r + 0.0f;
}

CharStyle box_style(const TextBox& box) {
    return {box.font, box.size, box.color, box.weight, box.tracking};
}

// The complete style of a run: a field the run leaves unset comes from the box, so changing the
// box's style also changes such runs.
CharStyle run_style(const TextBox& box, const TextRun& run) {
    return {run.font ? *run.font : box.font, run.size ? *run.size : box.size, run.color ? *run.color : box.color,
            run.weight ? *run.weight : box.weight, run.tracking ? *run.tracking : box.tracking};
}

bool runs_join(const TextBox& box) {
    if (box.runs.empty()) return true;
    std::size_t at = 0;
    for (const TextRun& r : box.runs) {
        // `at` cannot pass the end of the text, where compare would throw: a match proves that the
        // text reaches at least to the end of this run.
        if (box.text.compare(at, r.text.size(), r.text) != 0) return false;
        at += r.text.size();
    }
    return at == box.text.size();
}

// Brings runs to one standard form: no empty runs, no equal neighbours, and only those fields set
// that differ from the box.
std::vector<TextRun> normalized_runs(const TextBox& box) {
    std::vector<TextRun> out;
    const CharStyle base = box_style(box);
    bool styled = false;
    CharStyle last;
    for (const TextRun& r : box.runs) {
        if (r.text.empty()) continue;
        const CharStyle s = run_style(box, r);
        // Compares complete styles, not the optional fields: in a box of size 12, a run that sets
        // 12 and a run that sets no size join into one.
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
    // When no run differs from the box, the runs say nothing the box does not, and an empty list
    // stands for that.
    if (!styled) out.clear();
    return out;
}

std::vector<StyleSpan> style_spans(const TextBox& box) {
    std::vector<StyleSpan> out;
    // Offsets counted from runs that do not join would point at the wrong bytes, so the whole text
    // then counts as one span in the box's style.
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
    // Reached when all runs are empty. One span of no length means callers get at least one style.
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
    // The box's text is not touched here, so the pieces must join to it already. Each run first
    // gets its full style; normalized_runs then strips what equals the box.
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

// Call this after box.text holds the new text, with `old_text` being what the runs still join to.
// The edit is taken as one replaced stretch between the common start and the common end: "abcd" to
// "aXd" has prefix 1 and suffix 1, so bytes 1 to 3 go and "X" comes in.
void follow_text_change(TextBox& box, std::string_view old_text) {
    if (box.runs.empty()) return;
    // `now` and `inserted` are views into box.text, which must therefore stay unchanged until the
    // function ends.
    const std::string_view now = box.text;
    std::size_t prefix = 0;
    while (prefix < old_text.size() && prefix < now.size() && old_text[prefix] == now[prefix]) ++prefix;
    // Whole characters: the stretch starts at a character's first byte.
    while (prefix > 0 && prefix < old_text.size() && (static_cast<unsigned char>(old_text[prefix]) & 0xC0) == 0x80)
        --prefix;
    std::size_t suffix = 0;
    // The suffix may use only what the prefix left over. From "aa" to "aaa" the prefix takes 2
    // bytes, the suffix gets 0, and one "a" counts as inserted.
    while (suffix < old_text.size() - prefix && suffix < now.size() - prefix &&
           old_text[old_text.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && (static_cast<unsigned char>(old_text[old_text.size() - suffix]) & 0xC0) == 0x80) --suffix;
    const std::size_t removed_end = old_text.size() - suffix;
    const std::string_view inserted = now.substr(prefix, now.size() - suffix - prefix);

    // The old runs can be cut only against the old text. Against the new text they would not join,
    // and style_spans would drop their styles.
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
        // New text takes the style of the piece that ends at or contains the insertion point, so
        // at a border the earlier piece wins: between "ab" and "cd" (prefix 2) it joins "ab". At
        // the very start the first piece takes it.
        if (!placed && ((prefix > b && prefix <= e) || (prefix == 0 && b == 0))) {
            kept.text += inserted;
            placed = true;
        }
        // Keeps what lies past the removed stretch. A piece wholly inside that stretch ends up
        // empty and is dropped, unless it took the inserted text.
        if (e > removed_end) kept.text += p.text.substr(std::max(b, removed_end) - b);
        if (!kept.text.empty()) out.push_back(std::move(kept));
    }
    if (!placed) out.push_back({std::string(inserted), box_style(box)});
    set_pieces(box, out);
}

void apply_style(TextBox& box, std::size_t begin, std::size_t end, const std::function<void(CharStyle&)>& change) {
    // Taken before the box's style changes, since unset fields of the runs are read from the box;
    // later they would pick up the new values.
    std::vector<Piece> pieces = pieces_of(box);
    // An empty or reversed range means the whole box: its own style changes as well as each piece,
    // so text without runs and text typed later follow too.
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
        // Clamping the range to the piece yields up to three parts: for "abcdef" and the range 2
        // to 4 they are "ab", "cd" and "ef", with only "cd" changed. A piece outside the range
        // gets an empty middle and goes through whole.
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
        // A range hits the spans it overlaps. A caret, where begin equals end, hits the span of
        // the byte before it: with spans 0 to 3 and 3 to 6, a caret at 3 reports the first, the
        // one that text inserted there would join.
        const bool hit = begin < end ? s.begin < end && s.end > begin : (begin > s.begin && begin <= s.end);
        // Only neighbours are compared, so a style that returns after another one is listed again.
        if (hit && (out.empty() || !(out.back() == s.style))) out.push_back(s.style);
    }
    if (out.empty()) out.push_back(box_style(box));
    return out;
}

// The upright box around `r` turned about its own centre. A 100 × 20 rect at (0, 0) turned by 90
// keeps its centre (50, 10) and becomes 20 × 100 at (40, -40). Without a turn the rect comes back
// as it is, negative sides included.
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

// Searches the top level only; find_nested also looks inside groups. The index holds until
// page.objs is reordered or changes length.
std::optional<std::size_t> find_object(const Page& page, std::uint64_t id) {
    for (std::size_t i = 0; i < page.objs.size(); ++i)
        if (page.objs[i].id == id) return i;
    return std::nullopt;
}

// ---- Groups ----------------------------------------------------------------

namespace {

// cos and sin of a clockwise turn, exact at the quarter turns.
void turn_factors(float degrees, double& c, double& s) {
    // The exact cases match angles from 0 up to 360. An angle such as -90 takes the general
    // branch, with its rounding.
    if (degrees == 0.0f) c = 1, s = 0;
    else if (degrees == 90.0f) c = 0, s = 1;
    else if (degrees == 180.0f) c = -1, s = 0;
    else if (degrees == 270.0f) c = 0, s = -1;
    else {
        const double a = degrees * 3.14159265358979323846 / 180.0;
        c = std::cos(a);
        s = std::sin(a);
    }
}

// (dx, dy) turned clockwise on the page (y down).
void turn_vector(float degrees, double dx, double dy, double& ox, double& oy) {
    double c, s;
    turn_factors(degrees, c, s);
    // At 90 degrees (1, 0) becomes (0, 1): right turns to down, because y grows downwards.
    ox = dx * c - dy * s;
    oy = dx * s + dy * c;
}

std::optional<R> union_of_children(const Group& g) {
    std::optional<R> out;
    for (const Obj& c : g.objs) {
        const R b = turned_bounds(c);
        // An unturned child can have a negative width or height, so its edges are sorted before
        // they are joined.
        const float x0 = std::min(b.x, b.x + b.w), x1 = std::max(b.x, b.x + b.w);
        const float y0 = std::min(b.y, b.y + b.h), y1 = std::max(b.y, b.y + b.h);
        if (!out) {
            out = R{x0, y0, x1 - x0, y1 - y0};
            continue;
        }
        const float ux0 = std::min(out->x, x0), uy0 = std::min(out->y, y0);
        const float ux1 = std::max(out->x + out->w, x1), uy1 = std::max(out->y + out->h, y1);
        out = R{ux0, uy0, ux1 - ux0, uy1 - uy0};
    }
    return out;
}

}  // namespace

// A plain object has depth 0, a group of plain objects or an empty group 1, and a group that holds
// such a group 2.
std::size_t group_depth(const Obj& o) {
    const auto* g = std::get_if<Group>(&o.kind);
    if (!g) return 0;
    std::size_t deepest = 0;
    for (const Obj& c : g->objs) deepest = std::max(deepest, group_depth(c));
    return deepest + 1;
}

void fit_group(Obj& group) {
    auto* g = std::get_if<Group>(&group.kind);
    if (!g) return;
    // Inner groups first, because their rects go into the union below.
    for (Obj& c : g->objs) fit_group(c);
    const std::optional<R> u = union_of_children(*g);
    // A group without children keeps the rect it has.
    if (!u) return;
    if (group.rotation != 0.0f) {
        // The children show at centre + turn(p − centre); a new centre
        // would move them all, unless they move by (turn − 1)(new − old).
        const double ox = group.rect.x + group.rect.w / 2.0, oy = group.rect.y + group.rect.h / 2.0;
        const double nx = u->x + u->w / 2.0, ny = u->y + u->h / 2.0;
        // An unchanged centre needs no shift, and an old centre that is not finite would spread
        // into all the children.
        if (std::isfinite(ox) && std::isfinite(oy) && (ox != nx || oy != ny)) {
            double tx, ty;
            // With a turn of 90 and the centre going from (0, 0) to (10, 0), the offset turns into
            // (0, 10). The children then move by (-10, 10), and the new centre lands at (0, 10),
            // where that point was shown before.
            turn_vector(group.rotation, nx - ox, ny - oy, tx, ty);
            const float dx = static_cast<float>(tx - (nx - ox)), dy = static_cast<float>(ty - (ny - oy));
            for (Obj& c : g->objs) move_object(c, dx, dy);
            group.rect = R{u->x + dx, u->y + dy, u->w, u->h};
            return;
        }
    }
    group.rect = *u;
}

// Children hold page coordinates, not offsets from the group, so they have to move along. The
// group needs no new fit, as everything in it shifts by the same amount.
void move_object(Obj& o, float dx, float dy) {
    o.rect.x += dx;
    o.rect.y += dy;
    if (auto* g = std::get_if<Group>(&o.kind))
        for (Obj& c : g->objs) move_object(c, dx, dy);
}

void set_object_rect(Obj& o, const R& to) {
    auto* g = std::get_if<Group>(&o.kind);
    if (!g) {
        o.rect = to;
        return;
    }
    const R from = o.rect;
    // A side of no length cannot be scaled from: it moves instead.
    const float sx = from.w != 0 ? to.w / from.w : 1.0f, sy = from.h != 0 ? to.h / from.h : 1.0f;
    for (Obj& c : g->objs) {
        const R& r = c.rect;
        // Scales position and size from the old rect to the new one: from x 10, width 100 to x 0,
        // width 50, a child at x 30 and width 20 goes to x 10 and width 10. Nested groups pass the
        // scaling on to their own children.
        set_object_rect(c, R{to.x + (r.x - from.x) * sx, to.y + (r.y - from.y) * sy, r.w * sx, r.h * sy});
    }
    o.rect = to;
    // The bounds of a turned child do not scale like its rect, so the union can differ from `to`;
    // the group ends with the fitted rect.
    fit_group(o);
}

// Gives the child as it appears outside its group: its centre goes round the group's centre and
// the angles add up. For a group centred at (50, 50) and turned by 90, a child centred at (70, 50)
// ends at (50, 70).
Obj placed_child(const Obj& group, const Obj& child) {
    if (group.rotation == 0.0f) return child;
    Obj out = child;
    const double gx = group.rect.x + group.rect.w / 2.0, gy = group.rect.y + group.rect.h / 2.0;
    const double cx = child.rect.x + child.rect.w / 2.0, cy = child.rect.y + child.rect.h / 2.0;
    double tx, ty;
    turn_vector(group.rotation, cx - gx, cy - gy, tx, ty);
    // move_object instead of a plain rect change, so that a child that is itself a group takes its
    // contents along.
    move_object(out, static_cast<float>(gx + tx - cx), static_cast<float>(gy + ty - cy));
    out.rotation = normalized_rotation(child.rotation + group.rotation);
    return out;
}

// Goes depth first and in list order, so the objects keep their stacking order. An empty group
// adds nothing.
void append_leaves(const Obj& o, std::vector<Obj>& out) {
    const auto* g = std::get_if<Group>(&o.kind);
    if (!g) {
        out.push_back(o);
        return;
    }
    for (const Obj& c : g->objs) {
        // placed_child passes this group's turn down into the child's rotation, so turns of nested
        // groups add up on the way to the leaves.
        if (o.rotation == 0.0f) append_leaves(c, out);
        else append_leaves(placed_child(o, c), out);
    }
}

// The top level is enough, since a nested group can only sit inside a top-level one.
bool has_groups(const Page& page) {
    return std::any_of(page.objs.begin(), page.objs.end(), [](const Obj& o) { return is_group(o); });
}

bool has_groups(const Document& doc) {
    return std::any_of(doc.pages.begin(), doc.pages.end(), [](const Page& p) { return has_groups(p); });
}

Page flattened(const Page& page) {
    if (!has_groups(page)) return page;
    Page out = page;
    out.objs.clear();
    out.objs.reserve(page.objs.size());
    for (const Obj& o : page.objs) append_leaves(o, out.objs);
    return out;
}

Document flattened(const Document& doc) {
    Document out = doc;
    for (Page& p : out.pages)
        if (has_groups(p)) p = flattened(p);
    return out;
}

void visit_objects(const Obj& o, const std::function<void(const Obj&)>& fn) {
    // The parent comes before its children, and the group is looked up after the call, so children
    // that `fn` changed are visited as changed.
    fn(o);
    if (const auto* g = std::get_if<Group>(&o.kind))
        for (const Obj& c : g->objs) visit_objects(c, fn);
}

void visit_objects(Obj& o, const std::function<void(Obj&)>& fn) {
    fn(o);
    if (auto* g = std::get_if<Group>(&o.kind))
        for (Obj& c : g->objs) visit_objects(c, fn);
}

namespace {

bool nesting_in(const std::vector<Obj>& objs, std::uint64_t id, std::vector<const Obj*>& path) {
    for (const Obj& o : objs) {
        // `path` holds the way down to the object being looked at. A match returns without
        // popping, which leaves the chain from the top-level object to the one sought.
        path.push_back(&o);
        if (o.id == id) return true;
        if (const auto* g = std::get_if<Group>(&o.kind); g && nesting_in(g->objs, id, path)) return true;
        path.pop_back();
    }
    return false;
}

}  // namespace

// The pointers reach into `page` and go stale once one of the object lists on the way changes. An
// unknown id gives an empty path.
std::vector<const Obj*> nesting_of(const Page& page, std::uint64_t id) {
    std::vector<const Obj*> path;
    if (!nesting_in(page.objs, id, path)) path.clear();
    return path;
}

const Obj* find_nested(const Page& page, std::uint64_t id) {
    const std::vector<const Obj*> path = nesting_of(page, id);
    return path.empty() ? nullptr : path.back();
}

Obj* find_nested(Page& page, std::uint64_t id) {
    // The cast is allowed because the page passed in is not const; only the shared search adds the
    // const.
    return const_cast<Obj*>(find_nested(static_cast<const Page&>(page), id));
}

std::optional<Obj> shown_object(const Page& page, std::uint64_t id) {
    const std::vector<const Obj*> path = nesting_of(page, id);
    if (path.empty()) return std::nullopt;
    // Each level placed by the one above it, as placed already: a placed
    // group carries its children moved with it.
    Obj at = *path[0];
    for (std::size_t i = 1; i < path.size(); ++i) {
        const Group& g = std::get<Group>(at.kind);
        // Looked up again by id, since path[i] points at the child in the page while `at` is a
        // copy whose children may have moved.
        const Obj* child = nullptr;
        for (const Obj& c : g.objs)
            if (c.id == path[i]->id) child = &c;
        if (!child) return std::nullopt;
        // `child` points into `at`, so the new object must be complete before `at` is replaced.
        Obj next = placed_child(at, *child);
        at = std::move(next);
    }
    return at;
}

void fit_groups_holding(Page& page, std::uint64_t id) {
    std::vector<const Obj*> path = nesting_of(page, id);
    // From the innermost object outwards, so that a group is fitted after the groups it holds.
    // Fitting changes rects but no lists, which keeps the pointers in `path` valid.
    for (std::size_t i = path.size(); i-- > 0;) fit_group(*const_cast<Obj*>(path[i]));
}

Document copy(const Document& doc) { return doc; }

R inserted_picture_rect(const Page& page, int px_w, int px_h) {
    // Leaves 30 pt free at each side, up to a width of 200; the height follows the picture's
    // proportions. A 400 × 300 picture on an A4 page becomes 200 × 150, centred.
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
        // Written out in fixed digits, a tiny value such as 1e-40 does not fit the buffer;
        // to_chars then reports an error and "?" is shown. It writes no closing zero, hence the
        // range up to `end`.
        return ec == std::errc() ? std::string(buf, end) : std::string("?");
    };
    return "ページ " + std::to_string(number) + " の大きさ (" + text(w) + " × " + text(h) +
           " pt) は扱えません (各辺 3〜14400 pt)";
}

std::string missing_background_problem(const Document& doc, std::size_t source_pages) {
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        const auto* src = std::get_if<BgPdfPage>(&doc.pages[i].bg);
        // The index counts from 0, so with 3 source pages an index of 3 is already missing, while
        // the message counts pages from 1.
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
    // Comes after the checks that refuse a document, so a refused one is left unchanged. Object
    // geometry out of range is pulled back in, not reported.
    clamp_object_geometry(doc);
    return {};
}

void clamp_object_geometry(Document& doc) {
    auto clamp = [](float& v) { v = std::clamp(v, -MAX_OBJECT_REACH, MAX_OBJECT_REACH); };
    auto clamp_stroke = [&](std::optional<Stroke>& s) {
        if (s) clamp(s->width);
    };
    auto clamp_one = [&](Obj& o) {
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
    };
    for (Page& p : doc.pages)
        for (Obj& o : p.objs) {
            // Children are clamped along with their groups, which can change the union, so the
            // groups are fitted afterwards.
            visit_objects(o, clamp_one);
            fit_group(o);
        }
}

}  // namespace hm

namespace hm {

Rgba gradient_colour(const Gradient& g, float t) {
    if (g.stops.empty()) return Rgba{};
    // Written as a negation so that NaN also becomes 0.
    if (!(t > 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    if (t <= g.stops.front().at) return g.stops.front().color;
    for (std::size_t k = 1; k < g.stops.size(); ++k) {
        const GradientStop &a = g.stops[k - 1], &b = g.stops[k];
        // Stops at the first stop that `t` does not pass. Two stops at 0.5 make a hard edge: t =
        // 0.5 gives the earlier colour, anything just above it starts from the later one.
        if (t > b.at) continue;
        const float span = b.at - a.at;
        // With stops at 0.2 and 0.6, t = 0.3 gives u = 0.25, so a channel going from 0 to 200
        // becomes 50.
        const float u = span > 0 ? (t - a.at) / span : 1.0f;
        auto mix = [u](std::uint8_t x, std::uint8_t y) {
            return static_cast<std::uint8_t>(std::lround(x + (float(y) - float(x)) * u));
        };
        return Rgba{mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b),
                    mix(a.color.a, b.color.a)};
    }
    return g.stops.back().color;
}

std::string gradient_problem(const Gradient& g) {
    // Has to come first: the loop compares against stops[0].
    if (g.stops.size() < MIN_GRADIENT_STOPS || g.stops.size() > MAX_GRADIENT_STOPS)
        return "invalid length " + std::to_string(g.stops.size()) + ", expected 2 to 8 gradient stops";
    for (std::size_t k = 0; k < g.stops.size(); ++k) {
        const float at = g.stops[k].at;
        // The negated range test also rejects NaN. Equal neighbouring positions pass the order
        // test below, which permits hard edges.
        if (!(at >= 0.0f && at <= 1.0f)) return "invalid value: a gradient stop at " + std::to_string(at) + ", expected 0 to 1";
        if (k && at < g.stops[k - 1].at) return "invalid value: gradient stops out of order, expected each at or after the one before";
        if (g.stops[k].color.a != g.stops[0].color.a)
            return "invalid value: gradient stops of different alpha, expected one alpha for every stop";
    }
    if (!std::isfinite(g.angle)) return "invalid value: a gradient angle that is not a number";
    return {};
}

}  // namespace hm

namespace hm {

std::string crop_problem(const R& c) {
    // False for NaN, so a crop with such a value is refused by the first test.
    auto share = [](float v) { return v >= 0.0f && v <= 1.0f; };
    if (!share(c.x) || !share(c.y) || !share(c.w) || !share(c.h))
        return "invalid value: a crop outside 0 to 1, expected shares of the image";
    if (!(c.w > 0.0f) || !(c.h > 0.0f)) return "invalid value: an empty crop, expected w and h more than 0";
    // A little slack for shares written with a few digits.
    if (c.x + c.w > 1.0001f || c.y + c.h > 1.0001f)
        return "invalid value: a crop past the image's edge, expected x + w and y + h at most 1";
    return {};
}

R whole_image_rect(const R& frame, const R& crop) {
    // An empty or NaN crop would mean dividing by a useless size, so the frame itself is returned.
    if (!(crop.w > 0) || !(crop.h > 0)) return frame;
    // Works back from the visible part to the whole image: a frame at x 10, width 100 with crop x
    // 0.25, w 0.5 gives width 200 at x = 10 - 0.25 × 200 = -40.
    const float w = frame.w / crop.w, h = frame.h / crop.h;
    return R{frame.x - crop.x * w, frame.y - crop.y * h, w, h};
}

}  // namespace hm
