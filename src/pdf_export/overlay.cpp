#include "pdf_export/overlay.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>

#include "pdf_export/font_license.h"
#include "pdf_export/pdf_objects.h"
#include "pdf_export/soft_mask.h"
#include "pdf_export/writer.h"

namespace hm {

namespace {

// Page attributes a page may inherit from its page-tree ancestors, in the
// order they are taken.
constexpr std::array<const char*, 4> INHERITED = {"/Resources", "/MediaBox", "/CropBox",
                                                  "/Rotate"};
constexpr int MAX_ANCESTORS = 32;

struct Box {
    double llx = 0, lly = 0, urx = 0, ury = 0;
};

// A failure that ends the export with a fixed message.
struct Abort {
    Error error;
};

// A copy of a direct value that shares nothing with the original; references
// stay references.
QPDFObjectHandle copy_direct(QPDFObjectHandle h) {
    if (h.isIndirect()) return h;
    if (h.isArray()) {
        std::vector<QPDFObjectHandle> items;
        for (auto& item : h.getArrayAsVector()) items.push_back(copy_direct(item));
        return QPDFObjectHandle::newArray(items);
    }
    if (h.isDictionary() && !h.isStream()) {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        for (const auto& key : h.getKeys()) d.replaceKey(key, copy_direct(h.getKey(key)));
        return d;
    }
    return h.shallowCopy();
}

// Gives every page its inherited attributes as its own entries, the nearest
// ancestor winning, so later changes to the page never touch a shared node.
void flatten_inherited(const std::vector<QPDFObjectHandle>& pages) {
    for (QPDFObjectHandle page : pages) {
        if (!page.isDictionary()) continue;
        std::vector<std::pair<std::string, QPDFObjectHandle>> taken;
        auto was_taken = [&](const std::string& key) {
            for (const auto& t : taken)
                if (t.first == key) return true;
            return false;
        };
        QPDFObjectHandle node = page.getKey("/Parent");
        for (int depth = 0; depth < MAX_ANCESTORS; ++depth) {
            if (!node.isDictionary()) break;
            for (const char* key : INHERITED) {
                if (page.hasKey(key) || was_taken(key) || !node.hasKey(key)) continue;
                taken.emplace_back(key, copy_direct(node.getKey(key)));
            }
            node = node.getKey("/Parent");
        }
        for (auto& [key, value] : taken) page.replaceKey(key, value);
    }
}

// An integer or real, references resolved; anything else reads as 0.
double number_or_zero(QPDFObjectHandle h) {
    if (h.isInteger()) return static_cast<double>(h.getIntValue());
    if (h.isReal()) return h.getNumericValue();
    return 0.0;
}

std::optional<Box> read_box_key(QPDFObjectHandle page, const char* key) {
    QPDFObjectHandle a = page.getKey(key);
    if (!a.isArray() || a.getArrayNItems() < 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) v[i] = number_or_zero(a.getArrayItem(i));
    return Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
               std::max(v[1], v[3])};
}

Box page_box(QPDFObjectHandle page) {
    if (auto b = read_box_key(page, "/CropBox")) return *b;
    if (auto b = read_box_key(page, "/MediaBox")) return *b;
    return Box{0, 0, 595, 842};
}

// Rotate modulo 360, never negative; 0 when absent or not a number.
int page_rotation(QPDFObjectHandle page) {
    QPDFObjectHandle r = page.getKey("/Rotate");
    long long turns = 0;
    if (r.isInteger()) {
        turns = r.getIntValue() % 360;
    } else if (r.isReal()) {
        double t = std::trunc(r.getNumericValue());
        if (std::isfinite(t)) turns = static_cast<long long>(std::fmod(t, 360.0));
    }
    if (turns < 0) turns += 360;
    return static_cast<int>(turns);
}

// The matrix that maps the document page (origin bottom-left, as the viewer
// shows it) onto the unrotated page box.
std::string placement_matrix(const Box& box, int rotation, float page_h) {
    const double h = page_h;
    double m[6];
    switch (rotation) {
        case 90: m[0] = 0, m[1] = 1, m[2] = -1, m[3] = 0, m[4] = box.llx + h, m[5] = box.lly; break;
        case 180: m[0] = -1, m[1] = 0, m[2] = 0, m[3] = -1, m[4] = box.urx, m[5] = box.ury; break;
        case 270: m[0] = 0, m[1] = -1, m[2] = 1, m[3] = 0, m[4] = box.urx - h, m[5] = box.ury; break;
        default: m[0] = 1, m[1] = 0, m[2] = 0, m[3] = 1, m[4] = box.llx, m[5] = box.lly; break;
    }
    std::string out;
    for (int i = 0; i < 6; ++i) {
        if (i) out += ' ';
        out += format_pdf_number(static_cast<float>(m[i]));
    }
    return out;
}

std::vector<QPDFObjectHandle> existing_contents(QPDFObjectHandle page) {
    QPDFObjectHandle c = page.getKey("/Contents");
    if (c.isIndirect()) {
        if (c.isArray()) return c.getArrayAsVector();
        return {c};
    }
    if (c.isArray()) return c.getArrayAsVector();
    return {};
}

// ---- Content that leaves the graphics state open --------------------------

// Decoded page content read beyond this is not judged: such a page keeps its
// streams as they are.
constexpr std::size_t MAX_CONTENT_BYTES = std::size_t{256} << 20;

// Appends what flows through it to a string, refusing to grow it past `room`.
class CappedSink : public Pipeline {
public:
    CappedSink(std::string& out, std::size_t room) : Pipeline("page content", nullptr), out_(out), room_(room) {}
    void write(unsigned char const* data, size_t len) override {
        if (len > room_ - out_.size()) {
            full = true;
            throw std::length_error("page content too large");
        }
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool full = false;

private:
    std::string& out_;
    std::size_t room_;
};

struct PageContent {
    std::string data;       // the decoded streams, a line feed after each
    bool decoded = true;    // every stream decoded without error
    bool complete = true;   // false: larger than MAX_CONTENT_BYTES, not read whole
};

// The page's content as viewers read it: its streams decoded and joined, a
// stream boundary separating tokens. Elements that are no stream add nothing,
// as they draw nothing.
PageContent read_page_content(const std::vector<QPDFObjectHandle>& elements) {
    PageContent pc;
    for (QPDFObjectHandle e : elements) {
        if (!e.isStream()) continue;
        std::string one;
        CappedSink sink(one, MAX_CONTENT_BYTES - pc.data.size());
        bool attempted = false, ok = false;
        try {
            ok = e.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true, false);
        } catch (const std::exception&) {
            ok = false;
        }
        if (sink.full || pc.data.size() + one.size() + 1 > MAX_CONTENT_BYTES) {
            pc.complete = false;
            return pc;
        }
        // Not attempted: a filter the object layer cannot undo, so `one`
        // holds encoded bytes. A failed decoding keeps what came out.
        if (!attempted || !ok) pc.decoded = false;
        if (!attempted) continue;
        pc.data += one;
        pc.data += '\n';
    }
    return pc;
}

bool is_path_operator(const std::string& op) {
    return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re";
}

bool is_path_ending_operator(const std::string& op) {
    return op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" ||
           op == "b" || op == "b*" || op == "n";
}

// What one operand is, as far as the operator table cares.
enum class Operand : char { Number = 'n', Name = 'N', String = 's', Array = 'a', Dict = 'd', Other = 'o' };

// The content operators and their operands, one letter per operand as in
// Operand: a viewer that meets anything else (an unknown word, a number in
// exponent form, two operators run together, too few or too many operands,
// or one of the wrong type) recovers in its own way, and some recover by
// dropping what follows on the page. "*" marks the operators whose operands
// vary (checked in operands_fit).
const std::map<std::string_view, std::string_view>& operator_table() {
    static const std::map<std::string_view, std::string_view> table = {
        {"b", ""},       {"B", ""},       {"b*", ""},     {"B*", ""},     {"BDC", "N*"},  {"BI", ""},
        {"BMC", "N"},    {"BT", ""},      {"BX", ""},     {"c", "nnnnnn"}, {"cm", "nnnnnn"}, {"CS", "N"},
        {"cs", "N"},     {"d", "an"},     {"d0", "nn"},   {"d1", "nnnnnn"}, {"Do", "N"},  {"DP", "N*"},
        {"EMC", ""},     {"ET", ""},      {"EX", ""},     {"f", ""},      {"F", ""},      {"f*", ""},
        {"G", "n"},      {"g", "n"},      {"gs", "N"},    {"h", ""},      {"i", "n"},     {"ID", ""},
        {"j", "n"},      {"J", "n"},      {"K", "nnnn"},  {"k", "nnnn"},  {"l", "nn"},    {"m", "nn"},
        {"M", "n"},      {"MP", "N"},     {"n", ""},      {"q", ""},      {"Q", ""},      {"re", "nnnn"},
        {"RG", "nnn"},   {"rg", "nnn"},   {"ri", "N"},    {"s", ""},      {"S", ""},      {"SC", "*"},
        {"sc", "*"},     {"SCN", "*"},    {"scn", "*"},   {"sh", "N"},    {"T*", ""},     {"Tc", "n"},
        {"Td", "nn"},    {"TD", "nn"},    {"Tf", "Nn"},   {"Tj", "s"},    {"TJ", "a"},    {"TL", "n"},
        {"Tm", "nnnnnn"}, {"Tr", "n"},    {"Ts", "n"},    {"Tw", "n"},    {"Tz", "n"},    {"v", "nnnn"},
        {"w", "n"},      {"W", ""},       {"W*", ""},     {"y", "nnnn"},  {"'", "s"},     {"\"", "nns"},
    };
    return table;
}

bool operands_fit(std::string_view op, std::string_view want, const std::vector<Operand>& got) {
    auto numbers = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (got[i] != Operand::Number) return false;
        return true;
    };
    if (want == "*") {
        // SC and sc: one to four colour components. SCN and scn: the same,
        // or a pattern name after any components.
        const bool named = (op == "SCN" || op == "scn") && !got.empty() && got.back() == Operand::Name;
        const std::size_t n = got.size() - (named ? 1 : 0);
        if (!named && (n < 1 || n > 4)) return false;
        return n <= 4 && numbers(0, n);
    }
    if (want == "N*") {
        // A tag, and its properties inline or as a resource name.
        return got.size() == 2 && got[0] == Operand::Name && (got[1] == Operand::Dict || got[1] == Operand::Name);
    }
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (static_cast<char>(got[i]) != want[i]) return false;
    return true;
}

// Whether what is drawn after this content starts from the state the content
// found, in every viewer: every q closed and no Q beyond them (a viewer stops
// the whole page at such a Q), no text object, path or inline image left
// open, every token readable (an unclosed string swallows what follows), and
// every operator one of the table's with the operands it takes. Unknown
// operators are allowed between BX and EX, where viewers must skip them.
bool content_is_sound(std::string& data) {
    Buffer buf(reinterpret_cast<unsigned char*>(data.data()), data.size());
    auto input = std::make_shared<BufferInputSource>("page content", &buf);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    auto next = [&] { return tokenizer.readToken(input, "page content", true); };
    const auto& table = operator_table();
    std::size_t depth = 0, compat = 0;
    bool in_text = false, open_path = false;
    std::vector<Operand> operands;
    // Arrays and dictionaries are one operand each, however deep.
    int nesting = 0;
    Operand outer = Operand::Other;
    for (;;) {
        const QPDFTokenizer::Token t = next();
        const auto type = t.getType();
        if (type == QPDFTokenizer::tt_eof) return depth == 0 && !in_text && !open_path && nesting == 0;
        if (type == QPDFTokenizer::tt_bad) return false;
        if (type == QPDFTokenizer::tt_array_open || type == QPDFTokenizer::tt_dict_open) {
            if (nesting++ == 0) outer = type == QPDFTokenizer::tt_array_open ? Operand::Array : Operand::Dict;
            continue;
        }
        if (type == QPDFTokenizer::tt_array_close || type == QPDFTokenizer::tt_dict_close) {
            if (nesting == 0) return false;
            if (--nesting == 0) operands.push_back(outer);
            continue;
        }
        if (type != QPDFTokenizer::tt_word) {
            if (nesting > 0) continue;
            if (type == QPDFTokenizer::tt_integer || type == QPDFTokenizer::tt_real) operands.push_back(Operand::Number);
            else if (type == QPDFTokenizer::tt_name) operands.push_back(Operand::Name);
            else if (type == QPDFTokenizer::tt_string) operands.push_back(Operand::String);
            else operands.push_back(Operand::Other);
            continue;
        }
        // An operator inside an array or dictionary is no operator.
        if (nesting > 0) return false;
        const std::string& op = t.getValue();
        auto known = table.find(op);
        if (known == table.end()) {
            if (compat == 0) return false;
            operands.clear();
            continue;
        }
        if (op == "BI") {
            // The image's dictionary, key and value pairs, runs up to ID.
            if (!operands.empty()) return false;
            continue;
        }
        if (op != "ID" && !operands_fit(op, known->second, operands)) return false;
        operands.clear();
        if (op == "q") {
            ++depth;
        } else if (op == "Q") {
            if (depth == 0) return false;
            --depth;
        } else if (op == "BT") {
            in_text = true;
        } else if (op == "ET") {
            in_text = false;
        } else if (op == "BX") {
            ++compat;
        } else if (op == "EX") {
            if (compat == 0) return false;
            --compat;
        } else if (op == "ID") {
            // One white-space byte, then the image data up to EI.
            char ch = 0;
            input->read(&ch, 1);
            tokenizer.expectInlineImage(input);
            if (next().getType() != QPDFTokenizer::tt_inline_image) return false;
            const QPDFTokenizer::Token end = next();
            if (end.getType() != QPDFTokenizer::tt_word || end.getValue() != "EI") return false;
        } else if (is_path_operator(op)) {
            open_path = true;
        } else if (is_path_ending_operator(op)) {
            open_path = false;
        }
    }
}

// The page's content as a form XObject over the page's own resources, or a
// null handle when the content closes everything it opens and the additions
// can simply follow it (or when it is too large to judge).
QPDFObjectHandle content_as_form(QPDF& pdf, QPDFObjectHandle page,
                                 const std::vector<QPDFObjectHandle>& elements) {
    PageContent pc = read_page_content(elements);
    if (!pc.complete) return {};
    if (pc.decoded && content_is_sound(pc.data)) return {};

    std::vector<QPDFObjectHandle> streams;
    for (QPDFObjectHandle e : elements)
        if (e.isStream()) streams.push_back(e);
    QPDFObjectHandle form;
    if (streams.size() == 1) {
        // The stored bytes and filters unchanged: viewers decode them as
        // they did on the page.
        form = streams[0].copyStream();
        form.getDict().removeKey("/Matrix");
    } else {
        form = make_stream(pdf, std::move(pc.data), QPDFObjectHandle::newDictionary(), true);
    }
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    const Box box = read_box_key(page, "/MediaBox").value_or(page_box(page));
    dict.replaceKey("/BBox", QPDFObjectHandle::newArray({pdf_real(float(box.llx)), pdf_real(float(box.lly)),
                                                          pdf_real(float(box.urx)), pdf_real(float(box.ury))}));
    QPDFObjectHandle res = page.getKey("/Resources");
    dict.replaceKey("/Resources", res.isIndirect() ? res
                                  : res.isDictionary() ? copy_direct(res)
                                                       : QPDFObjectHandle::newDictionary());
    return form;
}

// A name for the page's form that no entry of the XObject dictionary has.
std::string unused_form_name(QPDFObjectHandle xobjects, std::size_t index) {
    const std::string base = "/HmPage" + std::to_string(index + 1);
    std::string name = base;
    for (int n = 1; xobjects.isDictionary() && xobjects.hasKey(name); ++n) name = base + "_" + std::to_string(n);
    return name;
}

std::string object_label(QPDFObjectHandle h) {
    QPDFObjGen og = h.getObjGen();
    return std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " R";
}

// What the export keeps about the source pages while it draws on them.
struct SourcePages {
    // Page objects shown by more than one document page, and their
    // dictionaries as they were before the first drawing.
    std::set<QPDFObjGen> shown_again;
    std::map<QPDFObjGen, QPDFObjectHandle> pristine;
    // Each page object's own content as a form, or a null handle when the
    // additions can follow that content as it is.
    std::map<QPDFObjGen, QPDFObjectHandle> forms;
};

// Draws the document page's content over source page `index`.
QPDFObjectHandle overlay_page(ExportContext& ctx, const Page& page, std::size_t index,
                              const std::string& content, const PageResourceUse& use,
                              SourcePages& sources) {
    QPDF& pdf = *ctx.pdf;
    QPDFObjectHandle target = ctx.source_page_ids[index];
    if (target.isNull() || !target.isInitialized())
        throw Abort{make_error(ErrorKind::Damaged, "ページのオブジェクト " + object_label(target) + " がありません")};
    if (!target.isDictionary())
        throw Abort{make_error(ErrorKind::Damaged, "ページのオブジェクト " + object_label(target) +
                               " が辞書ではありません (" + target.getTypeName() + ")")};

    // A page shown a second time is drawn on a copy of its dictionary; the
    // copy shares everything the page refers to. It copies the page as it
    // was before the first drawing, or it would show that drawing too.
    const QPDFObjGen og = target.getObjGen();
    if (ctx.page_copy_set.count(og)) {
        target = pdf.makeIndirectObject(sources.pristine.at(og).shallowCopy());
    } else {
        ctx.page_copy_set.insert(og);
        if (sources.shown_again.count(og)) sources.pristine.emplace(og, target.shallowCopy());
    }

    const Box box = page_box(target);
    const int rotation = page_rotation(target);
    const std::vector<QPDFObjectHandle> originals = existing_contents(target);

    // Content that leaves a text object, a path or more states open, pops
    // more than it saved, or holds an operator a viewer chokes on, would take
    // the additions into that state (or drop them with the rest of the page):
    // it is drawn as a form of its own instead. A page with nothing added
    // keeps its content as it is.
    QPDFObjectHandle form;
    if (!content.empty()) {
        auto known = sources.forms.find(og);
        if (known == sources.forms.end())
            known = sources.forms.emplace(og, content_as_form(pdf, target, originals)).first;
        form = known->second;
    }

    // Always a fresh dictionary: the old one may be shared with another page
    // or with the page this one was copied from.
    QPDFObjectHandle old_res = target.getKey("/Resources");
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    if (old_res.isDictionary())
        for (const auto& key : old_res.getKeys()) resources.replaceKey(key, old_res.getKey(key));
    merge_resource_use(ctx, use, resources);
    const std::string reset = content.empty() ? std::string() : reset_soft_mask(old_res, resources);

    std::string opening = "q\n";
    if (form.isInitialized()) {
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle merged = resources.getKey("/XObject");
        if (merged.isDictionary())
            for (const auto& key : merged.getKeys()) xobjects.replaceKey(key, merged.getKey(key));
        const std::string name = unused_form_name(xobjects, index);
        xobjects.replaceKey(name, form);
        resources.replaceKey("/XObject", xobjects);
        // A path the form left unpainted would otherwise be painted with
        // the first addition in some viewers.
        opening += name + " Do\nn\n";
    }

    std::vector<QPDFObjectHandle> contents;
    contents.push_back(make_stream(pdf, std::move(opening), QPDFObjectHandle::newDictionary(), false));
    if (!form.isInitialized())
        for (auto& c : originals) contents.push_back(c);
    std::string overlay = "Q\nq " + reset + placement_matrix(box, rotation, page.h) + " cm\n";
    overlay += content;
    overlay += "Q\n";
    contents.push_back(make_stream(pdf, std::move(overlay), QPDFObjectHandle::newDictionary(), true));

    if (!target.isDictionary()) throw Abort{make_error(ErrorKind::Damaged, "ページ辞書を更新できませんでした")};
    target.replaceKey("/Contents", QPDFObjectHandle::newArray(contents));
    target.replaceKey("/Resources", resources);
    ctx.kids.push_back(target);
    return target;
}

// A prefix for our resource names that no name in the pages' resources
// starts with: "HM" unless the base PDF is one of ours, then "HM2", "HM3"...
std::string unused_name_prefix(const std::vector<QPDFObjectHandle>& pages) {
    std::set<std::string> names;
    for (QPDFObjectHandle page : pages) {
        if (!page.isDictionary()) continue;
        QPDFObjectHandle res = page.getKey("/Resources");
        if (!res.isDictionary()) continue;
        for (const auto& sub : res.getKeys()) {
            QPDFObjectHandle d = res.getKey(sub);
            if (d.isDictionary())
                for (const auto& key : d.getKeys()) names.insert(key);
        }
    }
    auto taken = [&](const std::string& prefix) {
        const std::string slash = "/" + prefix;
        auto it = names.lower_bound(slash);
        return it != names.end() && it->compare(0, slash.size(), slash) == 0;
    };
    std::string prefix = "HM";
    for (int n = 2; taken(prefix); ++n) prefix = "HM" + std::to_string(n) + "_";
    return prefix;
}

// Whether the file's last cross-reference section is a stream.
bool has_xref_stream(QPDF& pdf) {
    QPDFObjectHandle type = pdf.getTrailer().getKey("/Type");
    return type.isName() && type.getName() == "/XRef";
}

Result<ByteVec> build(const Document& doc, const FontRegistry& fonts, ExportNotes& notes, Pipeline* out) {
    // qpdf reads the buffer in place: keep the bytes alive for the whole call.
    const SharedBytes base = *doc.base_pdf;
    ExportContext ctx;
    ctx.doc = &doc;
    ctx.fonts_registry = &fonts;
    ctx.pdf = std::make_shared<QPDF>();
    QPDF& pdf = *ctx.pdf;
    pdf.setSuppressWarnings(true);
    try {
        pdf.processMemoryFile("base.pdf", reinterpret_cast<const char*>(base->data()),
                              base->size());
    } catch (const QPDFExc& e) {
        // A file that needs a password is encrypted: say that, not "cannot load".
        if (e.getErrorCode() == qpdf_e_password)
            return make_error(ErrorKind::Encrypted, "暗号化（パスワード保護）されたPDFには書き足せません", e.what());
        return make_error(ErrorKind::Damaged, std::string("元PDFを読み込めませんでした: ") + e.getMessageDetail(),
                          e.what());
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Damaged, std::string("元PDFを読み込めませんでした: ") + e.what(), e.what());
    }
    // A file that opens without a password is encrypted only to carry its
    // author's permissions: it is written over when they allow changing the
    // content, and the output keeps the same encryption and permissions.
    if (pdf.isEncrypted() && !pdf.allowModifyOther())
        return make_error(ErrorKind::Encrypted, "暗号化（パスワード保護）されたPDFには書き足せません",
                          "作成者が内容の変更を許可していません");

    QPDFObjectHandle catalog = pdf.getTrailer().getKey("/Root");
    QPDFObjectHandle pages_ref =
        catalog.isDictionary() ? catalog.getKey("/Pages") : QPDFObjectHandle::newNull();
    if (!catalog.isDictionary() || !pages_ref.isIndirect())
        return make_error(ErrorKind::Damaged, "PDFのページツリーが見つかりません");
    ctx.root = pages_ref;
    const bool xref_stream = has_xref_stream(pdf);
    const std::string version = pdf.getPDFVersion();
    const int extension = pdf.getExtensionLevel();  // read from the catalog
    try {
        ctx.source_page_ids = pdf.getAllPages();
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Damaged, "PDFのページツリーが見つかりません", e.what());
    }

    if (std::string why = missing_background_problem(doc, ctx.source_page_ids.size()); !why.empty())
        return make_error(ErrorKind::Damaged, why);
    flatten_inherited(ctx.source_page_ids);
    ctx.name_prefix = unused_name_prefix(ctx.source_page_ids);

    // Only page objects shown more than once need their first state kept.
    SourcePages sources;
    std::set<QPDFObjGen> shown_once;
    for (const Page& page : doc.pages) {
        const auto* src = std::get_if<BgPdfPage>(&page.bg);
        if (!src || src->index >= ctx.source_page_ids.size()) continue;
        const QPDFObjGen og = ctx.source_page_ids[static_cast<std::size_t>(src->index)].getObjGen();
        if (!shown_once.insert(og).second) sources.shown_again.insert(og);
    }

    for (const Page& page : doc.pages) {
        std::string content;
        PageResourceUse use;
        if (Status st = build_page_content(ctx, page, content, use); !st) return st.error();
        const auto* src = std::get_if<BgPdfPage>(&page.bg);
        if (src && src->index < ctx.source_page_ids.size())
            overlay_page(ctx, page, static_cast<std::size_t>(src->index), content, use, sources);
        else
            add_new_page(ctx, page, std::move(content), use);
    }

    if (Status st = check_font_embedding(ctx); !st) return st.error();
    if (Status st = embed_fonts(ctx); !st) return st.error();

    const bool had_pages = !ctx.source_page_ids.empty();
    if (!ctx.root.isDictionary()) {
        // Nothing usable at the root: the tree gets a node of its own.
        ctx.root = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        for (auto& kid : ctx.kids) kid.replaceKey("/Parent", ctx.root);
    }
    finish_page_tree(ctx);
    if (!had_pages) {
        QPDFObjectHandle fresh = QPDFObjectHandle::newDictionary();
        fresh.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
        fresh.replaceKey("/Pages", ctx.root);
        pdf.getTrailer().replaceKey("/Root", pdf.makeIndirectObject(fresh));
    }
    pdf.getTrailer().replaceKey("/Info", make_info_dictionary(ctx, doc.title));
    pdf.updateAllPagesCache();
    strip_active_content(pdf, StripFor::Plain, notes);

    // The writer keeps only what the trailer still reaches, which drops the
    // pages nobody shows, the old tree nodes and the old information.
    return serialize_pdf(pdf, PdfOutputForm{version, extension, xref_stream, true, out});
}

}  // namespace

Result<ByteVec> build_overlay_pdf(const Document& doc, const FontRegistry& fonts, ExportNotes* notes, Pipeline* out) {
    if (has_groups(doc)) return build_overlay_pdf(flattened(doc), fonts, notes, out);
    if (!doc.base_pdf || !*doc.base_pdf) return make_error(ErrorKind::Internal, "元PDFを読み込めませんでした: no data");
    // A PDF needs at least one page; a file without any is one viewers refuse.
    if (doc.pages.empty()) return make_error(ErrorKind::Unsupported, "ページが1つもないためPDFを出力できません");
    // The object layer reports trouble by throwing; nothing may escape.
    try {
        ExportNotes ignored;
        // Hidden objects are never printed.
        if (std::optional<Document> shown = without_hidden(doc)) return build(*shown, fonts, notes ? *notes : ignored, out);
        return build(doc, fonts, notes ? *notes : ignored, out);
    } catch (const Abort& a) {
        return a.error;
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "PDFの生成に失敗しました", "out of memory");
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Damaged, "PDFの生成に失敗しました", e.what());
    }
}

}  // namespace hm
