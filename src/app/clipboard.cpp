// Copy, cut, paste and duplicate. Objects carry their pictures' bytes, so a
// paste into another document brings them along; text boxes also put their
// text on the system clipboard, and another program's text pastes as a text box.
#include "app/clipboard.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <random>

#include "app/commands.h"
#include "app/history.h"
#include "app/text_editing.h"
#include "model/json.h"

namespace hm {

namespace {

// Copies selected objects into a clip, sends it out as one string of sections, and puts clips back
// on a page. A copy gets a fresh id and is kept in the state too, so a paste can tell by that id
// whether the clipboard still holds this window's own objects. Paste tries objects from elsewhere
// first, then text that has changed since the copy, then the kept clip. Paste and duplicate both
// go through paste_clip, which makes the undo step and gives fresh ids. The writer and the reader
// must agree on this head line and on the form of each section.
constexpr std::string_view PAYLOAD_HEAD = "hanamori-layout-objects 1\n";

// Picture keys as add_image makes them; anything else is not ours.
bool plain_key(std::string_view key) {
    if (key.empty() || key.size() > 64) return false;
    // ASCII ranges spelled out, so the locale has no say: "pic_1.png" passes, a slash or a space
    // fails.
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

// One "word <size>[ rest]\n" line and the bytes after it.
struct Section {
    // Views into the payload being read, valid only while its string lives.
    std::string_view word, rest, bytes;
};

// Takes one section off the front of `in`. From "image 3 k1", a newline and "ABC", it gives word
// "image", rest "k1" and bytes "ABC", and `in` then starts right after the C. On failure `in` may
// already have lost its header line, so the caller has to give up.
std::optional<Section> next_section(std::string_view& in) {
    const std::size_t nl = in.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    const std::string_view line = in.substr(0, nl);
    in.remove_prefix(nl + 1);
    Section s;
    const std::size_t sp = line.find(' ');
    s.word = line.substr(0, sp);
    // A bare word such as "end" carries neither size nor bytes.
    if (sp == std::string_view::npos) return s;
    std::string_view tail = line.substr(sp + 1);
    // An id is all digits, so it has to leave here before the parse below takes it for a length.
    if (s.word == "id") {
        s.rest = tail;
        return s;
    }
    std::size_t size = 0;
    const auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), size);
    // Refuses a size with no digits and one too large for size_t.
    if (ec != std::errc() || end == tail.data()) return std::nullopt;
    tail.remove_prefix(static_cast<std::size_t>(end - tail.data()));
    if (!tail.empty()) {
        if (tail.front() != ' ') return std::nullopt;
        s.rest = tail.substr(1);
    }
    // Checked before cutting: substr would quietly return fewer bytes, and remove_prefix past the
    // end is undefined.
    if (size > in.size()) return std::nullopt;
    s.bytes = in.substr(0, size);
    in.remove_prefix(size);
    return s;
}

// Random bits mixed with the clock, so that two copies are very unlikely to share an id. Decimal
// digits keep it free of the spaces and newlines that shape a header line.
std::string new_copy_id() {
    std::random_device rd;
    const std::uint64_t v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
                            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return std::to_string(v);
}

Clip clip_of_selection(AppState& state) {
    Clip clip;
    clip.document = state.document_serial;
    clip.page = state.current_page;
    for (const Obj* o : selected_objects(state)) {
        clip.objs.push_back(*o);
        // A group's pictures too.
        visit_objects(*o, [&](const Obj& x) {
            if (const auto* p = std::get_if<Picture>(&x.kind))
                if (auto it = state.document.images.find(p->image); it != state.document.images.end())
                    clip.images.emplace(p->image, it->second);
        });
    }
    return clip;
}

// Puts the clip's objects on top of the current page, moved by `offset`,
// with fresh ids; pictures keep their key where this document holds the
// very same bytes under it, and are added otherwise.
void paste_clip(AppState& state, const Clip& clip, float offset) {
    // Returning before push_undo keeps an empty paste from leaving an undo step.
    if (!current_page(state) || clip.objs.empty()) return;
    push_undo(state);
    std::map<std::string, std::string> keys;
    for (const auto& [key, bytes] : clip.images) {
        auto it = state.document.images.find(key);
        // Each of the clip's keys gets an entry, either itself or the key add_image returns, so
        // the loop below can rewrite pictures by lookup alone.
        keys[key] = it != state.document.images.end() && it->second == bytes ? key : add_image(state.document, bytes);
    }
    Selection pasted;
    // Taken by value: the clip keeps its own ids, keys and positions and can be pasted again.
    for (Obj o : clip.objs) {
        move_object(o, offset, offset);
        // Fresh ids and this document's picture keys, a group's children too.
        visit_objects(o, [&](Obj& x) {
            x.id = allocate_id(state.document);
            if (auto* p = std::get_if<Picture>(&x.kind))
                if (auto k = keys.find(p->image); k != keys.end()) p->image = k->second;
        });
        pasted.push_back(o.id);
        current_page(state)->objs.push_back(std::move(o));
    }
    state.selection = std::move(pasted);
}

void paste_text(AppState& state, const std::string& text) {
    Page* page = current_page(state);
    if (!page) return;
    push_undo(state);
    Obj obj;
    obj.id = allocate_id(state.document);
    TextBox box;
    box.text = text;
    // Comes before the height is worked out, which reads the box's size, line gap and padding.
    styled_from_clip(box, state.text_clip);
    // Lines are newlines plus one, with no wrapping counted. With size 12, gap 1.5 and padding 4,
    // three lines need 3 * 12 * 1.5 + 8 = 62, while one line needs 26 and gets the minimum of 50.
    const auto lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
    const float h = std::max(50.0f, lines * box.size * box.line_gap + box.padding * 2);
    obj.rect = R{(page->w - 200) / 2, (page->h - h) / 2, 200, h};
    obj.kind = std::move(box);
    page->objs.push_back(std::move(obj));
    // The id is read from the page because `obj` has been moved from.
    state.selection = {page->objs.back().id};
    set_status(state, "テキストを貼り付けました。");
}

}  // namespace

// Borrows the document writer by wrapping the objects in a one-page document, its title cleared so
// that only objects travel. An empty result makes copy_selection fall back to plain text.
std::string clip_payload(const ClipPayload& clip) {
    Document one = new_document();
    one.title.clear();
    one.pages[0].objs = clip.objs;
    Result<std::string> json = write_document_json(one);
    if (!json) return {};
    std::string out(PAYLOAD_HEAD);
    out += "id " + clip.copy_id + "\n";
    out += "json " + std::to_string(json->size()) + "\n" + *json;
    for (const auto& [key, bytes] : clip.images) {
        if (!bytes) continue;
        // The size goes ahead of the raw bytes, since a picture may itself contain newlines; the
        // next header follows its last byte directly.
        out += "image " + std::to_string(bytes->size()) + " " + key + "\n";
        out.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    }
    out += "end\n";
    return out;
}

// Reads section by section and returns a clip only when everything checks out, so a caller never
// sees half of one.
Result<ClipPayload> read_clip_payload(std::string_view in) {
    const auto damaged = [](std::string cause) {
        return make_error(ErrorKind::Damaged, "クリップボードの内容を読み取れませんでした", std::move(cause));
    };
    if (in.substr(0, PAYLOAD_HEAD.size()) != PAYLOAD_HEAD) return damaged("not our format");
    in.remove_prefix(PAYLOAD_HEAD.size());
    ClipPayload clip;
    bool have_json = false, ended = false;
    while (!in.empty()) {
        std::optional<Section> s = next_section(in);
        if (!s) return damaged("cut off or malformed section");
        if (s->word == "end") {
            ended = true;
            break;
        }
        if (s->word == "id") {
            clip.copy_id = std::string(s->rest);
        } else if (s->word == "json" && !have_json) {
            Result<Document> doc = read_document_json(s->bytes);
            if (!doc) return damaged(doc.error().text);
            if (doc->pages.size() != 1) return damaged("not one page");
            clip.objs = std::move(doc->pages[0].objs);
            // A second json section now fails the test above and is refused as unknown.
            have_json = true;
        } else if (s->word == "image" && plain_key(s->rest)) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(s->bytes.data());
            // Copies the bytes out of the input, so the clip does not depend on the payload
            // string. A repeated key keeps the last picture.
            clip.images[std::string(s->rest)] = share_bytes(ByteVec(p, p + s->bytes.size()));
        } else {
            return damaged("unknown section " + std::string(s->word));
        }
    }
    if (!ended || !have_json || !in.empty()) return damaged("incomplete");
    // Every picture, nested ones too, must have come with its bytes; the first key without them is
    // named in the error.
    std::string missing;
    for (const Obj& o : clip.objs)
        visit_objects(o, [&](const Obj& x) {
            if (const auto* p = std::get_if<Picture>(&x.kind); p && missing.empty() && !clip.images.count(p->image))
                missing = p->image;
        });
    if (!missing.empty()) return damaged("picture without its bytes: " + missing);
    return clip;
}

void copy_selection(AppState& state) {
    Clip clip = clip_of_selection(state);
    if (clip.objs.empty()) return;
    std::string text;
    // Only text boxes at the top level count, not those inside groups. Boxes "A" and "B" give "A"
    // and "B" on two lines.
    for (const Obj& o : clip.objs)
        if (const auto* t = std::get_if<TextBox>(&o.kind)) text += (text.empty() ? "" : "\n") + t->text;
    clip.copy_id = new_copy_id();
    std::string payload;
    if (state.system_clipboard.set_objects)
        payload = clip_payload(ClipPayload{clip.copy_id, clip.objs, clip.images});
    // The payload is empty when the clipboard takes no objects or they could not be written; the
    // text then goes alone.
    if (!payload.empty()) state.system_clipboard.set_objects(payload, text);
    else if (!text.empty() && state.system_clipboard.set_text) state.system_clipboard.set_text(text);
    // Read back rather than taken from `text`: a copy without text may leave older text on the
    // clipboard, and paste must not mistake that for something newly copied.
    if (state.system_clipboard.get_text) clip.system_text = state.system_clipboard.get_text();
    const std::size_t n = clip.objs.size();
    state.clip = std::move(clip);
    set_status(state, std::to_string(n) + " 個のオブジェクトをコピーしました。");
}

void cut_selection(AppState& state) {
    if (selected_objects(state).empty()) return;
    // Copy first: delete_selected empties the selection. The status is set last, over the ones
    // both calls leave.
    copy_selection(state);
    delete_selected(state);
    set_status(state, "切り取りました。");
}

void paste(AppState& state) {
    if (!current_page(state)) return;
    // Objects copied in another window (or process) come first; our own
    // clip, when it is what the clipboard holds, keeps its 10 pt steps.
    if (state.system_clipboard.get_objects) {
        if (std::optional<std::string> bytes = state.system_clipboard.get_objects()) {
            Result<ClipPayload> got = read_clip_payload(*bytes);
            // A matching id means the clipboard holds the clip already in the state, which is
            // pasted further down.
            if (got && !(state.clip && state.clip->copy_id == got->copy_id)) {
                Clip clip;
                clip.objs = std::move(got->objs);
                clip.images = std::move(got->images);
                clip.copy_id = std::move(got->copy_id);
                // From elsewhere: in place, as a paste onto another page.
                clip.document = static_cast<std::uint64_t>(-1);
                paste_clip(state, clip, 0.0f);
                state.clip = std::move(clip);
                set_status(state, "貼り付けました。");
                return;
            }
            // Damaged objects end the paste with their error; neither the text nor the older clip
            // is tried in their place.
            if (!got) {
                set_status(state, got.error().text);
                return;
            }
        }
    }
    std::optional<std::string> text;
    if (state.system_clipboard.get_text) text = state.system_clipboard.get_text();
    // Text equal to what was read back at the copy is no news, so the copied objects win over it.
    if (text && !text->empty() && (!state.clip || text != state.clip->system_text)) {
        paste_text(state, *text);
        return;
    }
    if (!state.clip) return;
    Clip& clip = *state.clip;
    const bool same_page = clip.document == state.document_serial && clip.page == state.current_page;
    // On the page it was copied from, the first paste lands 10 off and the second 20; on another
    // page or document the objects keep their place, and the count stays as it was.
    const float offset = same_page ? 10.0f * static_cast<float>(clip.pastes + 1) : 0.0f;
    paste_clip(state, clip, offset);
    if (same_page) ++clip.pastes;
    set_status(state, "貼り付けました。");
}

// Leaves the system clipboard and the kept clip alone. Since the copies become the selection,
// duplicating again steps 10 further from them.
void duplicate_selection(AppState& state) {
    const Clip clip = clip_of_selection(state);
    if (clip.objs.empty()) return;
    paste_clip(state, clip, 10.0f);
    set_status(state, "複製しました。");
}

}  // namespace hm
