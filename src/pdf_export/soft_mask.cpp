/*
 * Finds out whether a page's resources can leave a soft mask behind, and if so supplies an
 * operator that clears it. The search walks nested resource dictionaries with a work list; the
 * reset runs that search on the page's resources, then adds its graphics state to the dictionary
 * for the new content.
 */
#include "pdf_export/soft_mask.h"

#include <set>
#include <vector>

namespace hm {

namespace {

using QOH = QPDFObjectHandle;

bool sets_soft_mask(QOH gstate) {
    if (!gstate.isDictionary()) return false;
    QOH mask = gstate.getKey("/SMask");
    return mask.isDictionary() || (mask.isName() && mask.getName() != "/None");
}

}  // namespace

bool may_set_soft_mask(QOH resources) {
    // Resource dictionaries still to look at; a walk, not a recursion, so a
    // deep or looping chain of forms costs only its size.
    std::vector<QOH> todo{resources};
    std::set<QPDFObjGen> seen;
    std::size_t visited = 0;
    while (!todo.empty() && visited++ < 10000) {
        QOH res = todo.back();
        todo.pop_back();
        // Only indirect objects have an identity to remember; direct ones are limited by the visit
        // count.
        if (res.isIndirect() && !seen.insert(res.getObjGen()).second) continue;
        if (!res.isDictionary()) continue;
        QOH states = res.getKey("/ExtGState");
        if (states.isDictionary())
            for (const std::string& k : states.getKeys())
                if (sets_soft_mask(states.getKey(k))) return true;
        for (const char* kind : {"/XObject", "/Pattern", "/Font"}) {
            QOH group = res.getKey(kind);
            if (!group.isDictionary()) continue;
            for (const std::string& k : group.getKeys()) {
                QOH item = group.getKey(k);
                if (item.isIndirect() && !seen.insert(item.getObjGen()).second) continue;
                // Forms and tiling patterns are streams, fonts plain dictionaries. A missing
                // /Resources is pushed as null and dropped by the dictionary test above.
                QOH dict = item.isStream() ? item.getDict() : item;
                if (dict.isDictionary()) todo.push_back(dict.getKey("/Resources"));
            }
        }
    }
    return false;
}

std::string reset_soft_mask(QOH page_resources, QOH resources) {
    if (!may_set_soft_mask(page_resources)) return {};
    QOH reset = QOH::newDictionary();
    reset.replaceKey("/Type", QOH::newName("/ExtGState"));
    reset.replaceKey("/SMask", QOH::newName("/None"));
    reset.replaceKey("/CA", QOH::newReal("1.0"));
    reset.replaceKey("/ca", QOH::newReal("1.0"));
    reset.replaceKey("/BM", QOH::newName("/Normal"));
    // A dictionary of this page's own: the old one may be shared.
    QOH states = QOH::newDictionary();
    QOH old = resources.getKey("/ExtGState");
    if (old.isDictionary())
        for (const std::string& k : old.getKeys()) states.replaceKey(k, old.getKey(k));
    // A name already taken is never overwritten: if /HmReset exists, /HmReset_1 is tried next, and
    // so on.
    std::string name = "/HmReset";
    for (int n = 1; states.hasKey(name); ++n) name = "/HmReset_" + std::to_string(n);
    states.replaceKey(name, reset);
    resources.replaceKey("/ExtGState", states);
    // The caller must write this ahead of its own drawing, with `resources` in force there.
    return name + " gs ";
}

}  // namespace hm
