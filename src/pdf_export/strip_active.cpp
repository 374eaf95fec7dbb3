#include "pdf_export/strip_active.h"

#include <algorithm>
#include <set>

namespace hm {

namespace {

using QOH = QPDFObjectHandle;

// Action types that run code or open something beyond the page: scripts,
// programs, media with scripts, data imported into forms, embedded files.
// Web links (/URI), page jumps and form submission are left alone.
bool runs_something(const std::string& type) {
    return type == "/JavaScript" || type == "/Launch" || type == "/Rendition" || type == "/ImportData" ||
           type == "/GoToE";
}

class Stripper {
public:
    Stripper(StripFor mode, ExportNotes& notes) : mode_(mode), notes_(notes) {}

    void run(QPDF& pdf) {
        strip_catalog(pdf.getRoot());
        for (QOH obj : pdf.getAllObjects()) visit(obj, 0);
    }

private:
    void note(std::string label) {
        if (std::find(notes_.removed.begin(), notes_.removed.end(), label) == notes_.removed.end())
            notes_.removed.push_back(std::move(label));
    }

    void strip_catalog(QOH root) {
        if (!root.isDictionary()) return;
        QOH names = root.getKey("/Names");
        if (names.isDictionary()) {
            if (names.hasKey("/JavaScript")) {
                names.removeKey("/JavaScript");
                note("JavaScript");
            }
            if (names.hasKey("/EmbeddedFiles")) {
                names.removeKey("/EmbeddedFiles");
                note("EmbeddedFiles");
            }
        }
        // Files associated with the document (PDF 2.0) are embedded files too.
        if (root.hasKey("/AF")) {
            root.removeKey("/AF");
            note("EmbeddedFiles");
        }
        QOH form = root.getKey("/AcroForm");
        if (mode_ == StripFor::Print && root.hasKey("/AcroForm")) {
            root.removeKey("/AcroForm");
            note("AcroForm");
        } else if (form.isDictionary() && form.hasKey("/XFA")) {
            // An XFA form carries its own scripts; the ordinary form stays.
            form.removeKey("/XFA");
            note("XFA");
        }
    }

    // Whether the action may stay. Its /Next chain loses what runs
    // something, in place; a chain that loops is followed once.
    bool keep_action(QOH action) {
        if (!action.isDictionary()) return true;
        QOH type = action.getKey("/S");
        if (type.isName() && runs_something(type.getName())) {
            note(type.getName().substr(1));
            return false;
        }
        if (action.isIndirect() && !actions_seen_.insert(action.getObjGen()).second) return true;
        QOH next = action.getKey("/Next");
        if (next.isDictionary()) {
            if (!keep_action(next)) action.removeKey("/Next");
        } else if (next.isArray()) {
            std::vector<QOH> kept;
            for (QOH n : next.getArrayAsVector())
                if (keep_action(n)) kept.push_back(n);
            if (kept.size() != static_cast<std::size_t>(next.getArrayNItems()))
                action.replaceKey("/Next", QOH::newArray(kept));
        }
        return true;
    }

    void strip_dictionary(QOH dict) {
        for (const char* key : {"/A", "/OpenAction", "/PA"}) {
            QOH v = dict.getKey(key);
            if (v.isDictionary() && !keep_action(v)) dict.removeKey(key);
        }
        QOH aa = dict.getKey("/AA");
        if (aa.isDictionary()) {
            for (const std::string& k : aa.getKeys())
                if (!keep_action(aa.getKey(k))) aa.removeKey(k);
            if (aa.getKeys().empty()) dict.removeKey("/AA");
        } else if (dict.hasKey("/AA")) {
            dict.removeKey("/AA");  // not even a dictionary: nothing a viewer should see
        }
        // An attached file's embedded copy (the /EF entry of its dictionary).
        if (dict.hasKey("/EF")) {
            dict.removeKey("/EF");
            note("EmbeddedFiles");
        }
        QOH annots = dict.getKey("/Annots");
        if (annots.isArray()) {
            if (mode_ == StripFor::Print) {
                dict.removeKey("/Annots");
                note("Annots");
            } else {
                std::vector<QOH> kept;
                for (QOH a : annots.getArrayAsVector()) {
                    QOH sub = a.isDictionary() ? a.getKey("/Subtype") : QOH::newNull();
                    if (sub.isName() && sub.getName() == "/FileAttachment") note("EmbeddedFiles");
                    else kept.push_back(a);
                }
                if (kept.size() != static_cast<std::size_t>(annots.getArrayNItems()))
                    dict.replaceKey("/Annots", QOH::newArray(kept));
            }
        }
    }

    // Every dictionary inside the object, not following references: those
    // objects are visited in their own turn.
    void visit(QOH obj, int depth) {
        if (depth > 100) return;
        if (obj.isStream()) {
            QOH dict = obj.getDict();
            strip_dictionary(dict);
            for (const std::string& k : dict.getKeys()) visit_direct(dict.getKey(k), depth + 1);
        } else if (obj.isDictionary()) {
            strip_dictionary(obj);
            for (const std::string& k : obj.getKeys()) visit_direct(obj.getKey(k), depth + 1);
        } else if (obj.isArray()) {
            for (QOH item : obj.getArrayAsVector()) visit_direct(item, depth + 1);
        }
    }

    void visit_direct(QOH v, int depth) {
        if (!v.isIndirect() && (v.isDictionary() || v.isArray())) visit(v, depth);
    }

    StripFor mode_;
    ExportNotes& notes_;
    std::set<QPDFObjGen> actions_seen_;
};

}  // namespace

void strip_active_content(QPDF& pdf, StripFor mode, ExportNotes& notes) { Stripper(mode, notes).run(pdf); }

std::string removed_message(const ExportNotes& notes) {
    if (notes.removed.empty()) return {};
    std::string s = "スクリプトを含むため、次の要素を取り除きました: ";
    for (std::size_t i = 0; i < notes.removed.size(); ++i) s += (i ? "、" : "") + notes.removed[i];
    return s;
}

}  // namespace hm
