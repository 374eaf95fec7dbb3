// The selection's commands: delete, stacking order, select all, nudge,
// align and distribute.
#include "app/arrange.h"

#include <algorithm>
#include <numeric>

#include "app/history.h"
#include "canvas/geometry.h"

namespace hm {

// The reference is `page` when given and otherwise the rectangles' common bounds, taken once
// before the loop so that moving one rectangle does not shift the target of the next. Each case
// writes one coordinate and leaves the sizes alone. With bounds at x 10 and width 100, a rectangle
// 30 wide goes to x 10 for Left, 45 for CentreX and 80 for Right.
std::vector<R> align_rects(std::vector<R> rects, Align how, std::optional<R> page) {
    std::optional<R> b = page ? page : bounds_of(rects);
    if (!b) return rects;
    for (R& r : rects) {
        switch (how) {
            case Align::Left: r.x = b->x; break;
            case Align::CentreX: r.x = b->x + (b->w - r.w) / 2; break;
            case Align::Right: r.x = b->x + b->w - r.w; break;
            case Align::Top: r.y = b->y; break;
            case Align::CentreY: r.y = b->y + (b->h - r.h) / 2; break;
            case Align::Bottom: r.y = b->y + b->h - r.h; break;
        }
    }
    return rects;
}

// Lays the rectangles out one after another with a single gap between neighbours. At x 0, 20 and
// 70 with widths 10, 10 and 30, the span is 100 and the widths total 50, so the gap is 50 / 2 = 25
// and the new positions are 0, 35 and 70.
std::vector<R> distribute_rects(std::vector<R> rects, bool horizontal) {
    if (rects.size() < 3) return rects;
    auto pos = [horizontal](R& r) -> float& { return horizontal ? r.x : r.y; };
    auto len = [horizontal](const R& r) { return horizontal ? r.w : r.h; };
    // Indices are sorted instead of the rectangles, because arrange_rects writes result i back to
    // object i and so needs the caller's order. The stable sort keeps that order for equal
    // positions.
    std::vector<std::size_t> order(rects.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pos(rects[a]) < pos(rects[b]); });
    R& first = rects[order.front()];
    float total = 0;
    for (const R& r : rects) total += len(r);
    // The span from the first's start to the farthest end stays.
    float end = pos(first);
    for (R& r : rects) end = std::max(end, pos(r) + len(r));
    const float span = end - pos(first);
    // Negative when the rectangles are together longer than the span: they then overlap by equal
    // amounts. The size check above keeps the divisor at 2 or more.
    const float gap = (span - total) / static_cast<float>(rects.size() - 1);
    float at = pos(first);
    for (std::size_t i : order) {
        pos(rects[i]) = at;
        at += len(rects[i]) + gap;
    }
    return rects;
}

namespace {

// The selected objects' rectangles changed by `arrange`, locked ones left
// where they are; one step when anything moved. A turned object is arranged
// by its bounds on the page and moved with them.
template <class F>
void arrange_rects(AppState& state, F&& arrange) {
    std::vector<Obj*> objs = selected_objects(state);
    std::erase_if(objs, [](const Obj* o) { return o->lock == LockState::Locked; });
    if (objs.empty()) return;
    std::vector<R> rects;
    for (const Obj* o : objs) rects.push_back(turned_bounds(*o));
    const std::vector<R> next = arrange(rects);
    if (next == rects) return;
    push_undo(state);
    // push_undo copied the document; the objects were not moved by it.
    objs = selected_objects(state);
    std::erase_if(objs, [](const Obj* o) { return o->lock == LockState::Locked; });
    // Arranging only moves; a group moves with its children.
    for (std::size_t i = 0; i < objs.size(); ++i) {
        if (objs[i]->rotation == 0.0f && !is_group(*objs[i])) objs[i]->rect = next[i];
        else move_object(*objs[i], next[i].x - rects[i].x, next[i].y - rects[i].y);
    }
}

}  // namespace

namespace {

// Takes the object out of the group that holds it; a group left empty goes
// too, and the groups that remain are fitted again. False when the object
// is no group's child.
bool delete_child(Page& page, std::uint64_t id) {
    std::vector<std::uint64_t> chain;
    for (const Obj* o : nesting_of(page, id)) chain.push_back(o->id);
    if (chain.size() < 2) return false;
    for (std::size_t i = chain.size() - 1;; --i) {
        Obj* holder = find_nested(page, chain[i - 1]);
        std::vector<Obj>& kids = std::get<Group>(holder->kind).objs;
        std::erase_if(kids, [&](const Obj& o) { return o.id == chain[i]; });
        if (!kids.empty()) {
            fit_groups_holding(page, holder->id);
            return true;
        }
        if (i == 1) {
            std::erase_if(page.objs, [&](const Obj& o) { return o.id == chain[0]; });
            return true;
        }
    }
}

}  // namespace

void delete_selected(AppState& state) {
    Page* page = current_page(state);
    if (state.selection.empty() || !page) return;
    // A child chosen inside a group.
    if (state.selection.size() == 1 && nesting_of(*page, state.selection[0]).size() > 1) {
        push_undo(state);
        page = current_page(state);
        delete_child(*page, state.selection[0]);
        state.selection.clear();
        set_status(state, "オブジェクトを削除しました。");
        return;
    }
    const Selection gone = std::move(state.selection);
    state.selection.clear();
    // A selection no longer on the page (after an undo) deletes nothing: no step.
    if (std::none_of(page->objs.begin(), page->objs.end(), [&](const Obj& o) { return is_selected(gone, o.id); }))
        return;
    push_undo(state);
    std::erase_if(page->objs, [&](const Obj& o) { return is_selected(gone, o.id); });
    set_status(state, "オブジェクトを削除しました。");
}

namespace {

// Reorders the current page's objects; a step only when the order changed.
template <class F>
void restack(AppState& state, F&& reorder) {
    Page* page = current_page(state);
    if (state.selection.empty() || !page) return;
    // `reorder` works on a copy, which leaves the page untouched until the step is recorded. It
    // may permute the objects but not add or remove any, since the loop below compares both lists
    // index by index.
    std::vector<Obj> objs = page->objs;
    reorder(objs);
    bool same = true;
    for (std::size_t i = 0; i < objs.size() && same; ++i) same = objs[i].id == page->objs[i].id;
    if (same) return;
    push_undo(state);
    page->objs = std::move(objs);
}

}  // namespace

// The end of the list is the top of the stack. The stable partition keeps the order inside both
// groups: with B and D selected, A B C D becomes A C B D.
void bring_to_front(AppState& state) {
    restack(state, [&](std::vector<Obj>& objs) {
        std::stable_partition(objs.begin(), objs.end(), [&](const Obj& o) { return !is_selected(state.selection, o.id); });
    });
}

// The mirror of bring_to_front: with B and D selected, A B C D becomes B D A C.
void send_to_back(AppState& state) {
    restack(state, [&](std::vector<Obj>& objs) {
        std::stable_partition(objs.begin(), objs.end(), [&](const Obj& o) { return is_selected(state.selection, o.id); });
    });
}

// The direction of the loop matters: going down, an object that has just risen is not met again,
// while going up would carry it to the top in one call. With A and B selected, A B C becomes A C B
// and then C A B, so neighbours rise together. A selected object already on top stays.
void bring_forward(AppState& state) {
    restack(state, [&](std::vector<Obj>& objs) {
        // From the top down, each selected object trades places with the
        // unselected one above it.
        for (std::size_t i = objs.size(); i-- > 1;)
            if (is_selected(state.selection, objs[i - 1].id) && !is_selected(state.selection, objs[i].id))
                std::swap(objs[i - 1], objs[i]);
    });
}

// Runs from the bottom up for the same reason that bring_forward runs down. With B and C selected,
// A B C becomes B A C and then B C A.
void send_backward(AppState& state) {
    restack(state, [&](std::vector<Obj>& objs) {
        for (std::size_t i = 1; i < objs.size(); ++i)
            if (is_selected(state.selection, objs[i].id) && !is_selected(state.selection, objs[i - 1].id))
                std::swap(objs[i - 1], objs[i]);
    });
}

// The ids are listed in stacking order, bottom first, and include locked objects. Without a
// current page the selection ends up empty.
void select_all(AppState& state) {
    state.selection.clear();
    if (const Page* page = current_page(state))
        for (const Obj& o : page->objs) state.selection.push_back(o.id);
}

void clear_selection(AppState& state) { state.selection.clear(); }

void step_out(AppState& state) {
    const Page* page = current_page(state);
    if (page && state.selection.size() == 1) {
        const std::vector<const Obj*> nesting = nesting_of(*page, state.selection[0]);
        if (nesting.size() > 1) {
            state.selection = {nesting[nesting.size() - 2]->id};
            return;
        }
    }
    clear_selection(state);
}

void nudge_selection(AppState& state, float dx, float dy) {
    bool moved = false;
    for (Obj* o : selected_objects(state)) {
        if (o->lock == LockState::Locked) continue;
        if (!moved) begin_edit(state);  // before the first change: the run's step
        moved = true;
        move_object(*o, dx, dy);
    }
    if (moved) mark_changed(state);
}

// A single selected object would already fill its own bounds and never move, so the page takes
// their place: an object 100 wide centred on a page 600 wide goes to x 250. With several, `to` is
// empty and align_rects uses their bounds.
void align_selection(AppState& state, Align how) {
    const Page* page = current_page(state);
    if (!page) return;
    const bool alone = selected_objects(state).size() == 1;
    const std::optional<R> to = alone ? std::optional<R>(R{0, 0, page->w, page->h}) : std::nullopt;
    arrange_rects(state, [&](const std::vector<R>& rects) { return align_rects(rects, how, to); });
}

// The table is built on the first call and shared by later ones. The lambdas capture nothing,
// which lets them convert to the plain function pointer in `run`. Aligning needs one object, as
// that one aligns to its page; distributing needs three, since distribute_rects returns fewer
// unchanged.
const std::array<ArrangeAction, 8>& arrange_actions() {
    static const std::array<ArrangeAction, 8> actions{{
        {"左揃え", [](AppState& s) { align_selection(s, Align::Left); }, 1},
        {"左右中央揃え", [](AppState& s) { align_selection(s, Align::CentreX); }, 1},
        {"右揃え", [](AppState& s) { align_selection(s, Align::Right); }, 1},
        {"上揃え", [](AppState& s) { align_selection(s, Align::Top); }, 1},
        {"上下中央揃え", [](AppState& s) { align_selection(s, Align::CentreY); }, 1},
        {"下揃え", [](AppState& s) { align_selection(s, Align::Bottom); }, 1},
        {"左右に均等配置", [](AppState& s) { distribute_selection(s, true); }, 3},
        {"上下に均等配置", [](AppState& s) { distribute_selection(s, false); }, 3},
    }};
    return actions;
}

// With fewer than three unlocked objects the rectangles come back unchanged, and arrange_rects
// then records no step.
void distribute_selection(AppState& state, bool horizontal) {
    arrange_rects(state, [&](const std::vector<R>& rects) { return distribute_rects(rects, horizontal); });
}

}  // namespace hm
