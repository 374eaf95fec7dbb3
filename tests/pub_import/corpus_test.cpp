// The real Publisher files of the corpus, read by the direct extraction and
// compared with what pub2xhtml (libmspub-tools) finds in the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "fixtures.h"
#include "platform/files.h"
#include "pub_import/pub_import.h"
#include "pub_import/pub_import_detail.h"

namespace {

using namespace fixtures;
using hm::encode_utf8;

const fs::path PUB_DIR = fs::path(HM_CORPUS_DIR) / "pub";

struct CorpusFile {
    const char* name;
    bool opens;               // the damaged file's allocation table cannot be read
    bool pub2xhtml_reads_it;  // pub2xhtml fails on the brochure and the damaged file
    std::size_t min_pictures;
    double min_laid_out;      // share of pub2xhtml's words in the laid-out boxes
};
const CorpusFile CORPUS[] = {
    {"Sample.pub", true, true, 0, 0.9},
    {"Sample98.pub", true, true, 0, 0.9},
    {"SampleBrochure.pub", true, false, 1, 0},
    // Four pictures fill the page; the two boxes left hold boilerplate.
    {"REG-TST2-pub2010.pub", true, true, 4, 0},
    {"langs.pub", true, true, 0, 0.9},
    {"clusterfuzz-testcase-minimized-POIHPBFFuzzer-4701121678278656.pub", false, false, 0, 0},
};

// Lower-cased words of two or more characters; letters, digits and any
// non-ASCII byte count as word characters.
std::set<std::string> words_of(const std::string& text) {
    std::set<std::string> out;
    std::string w;
    auto flush = [&] {
        if (w.size() >= 2) out.insert(w);
        w.clear();
    };
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c >= 0x80) w.push_back(static_cast<char>(std::tolower(c)));
        else flush();
    }
    flush();
    return out;
}

// The text content of pub2xhtml's output: tags, comments and entities dropped.
std::string xhtml_text(const std::string& xml) {
    std::string out;
    for (std::size_t i = 0; i < xml.size();) {
        if (xml.compare(i, 4, "<!--") == 0) {
            std::size_t end = xml.find("-->", i);
            i = end == std::string::npos ? xml.size() : end + 3;
        } else if (xml[i] == '<') {
            std::size_t end = xml.find('>', i);
            i = end == std::string::npos ? xml.size() : end + 1;
            out.push_back(' ');
        } else if (xml[i] == '&') {
            std::size_t end = xml.find(';', i);
            i = end == std::string::npos ? xml.size() : end + 1;
            out.push_back(' ');
        } else {
            out.push_back(xml[i++]);
        }
    }
    return out;
}

double share_found(const std::set<std::string>& wanted, const std::set<std::string>& have) {
    if (wanted.empty()) return 1.0;
    std::size_t hit = 0;
    for (const auto& w : wanted) hit += have.count(w);
    return static_cast<double>(hit) / static_cast<double>(wanted.size());
}

TEST(PubCorpus, EveryFileExtractsDirectly) {
    for (const auto& f : CORPUS) {
        auto r = hm::extract_publisher(PUB_DIR / f.name);
        if (!f.opens) {
            ASSERT_FALSE(r.ok()) << f.name;
            EXPECT_EQ(r.error().text, "自前パーサーでの.pub解析に失敗しました");
            continue;
        }
        ASSERT_TRUE(r.ok()) << f.name << ": " << r.error().cause;
        const auto& doc = r->doc;
        ASSERT_EQ(doc.pages.size(), 1u) << f.name;
        std::size_t texts = 0, pictures = 0;
        for (const auto& o : doc.pages[0].objs) {
            if (std::holds_alternative<hm::TextBox>(o.kind)) ++texts;
            if (std::holds_alternative<hm::Picture>(o.kind)) ++pictures;
            EXPECT_LE(o.rect.y + o.rect.h, 801.8898f) << f.name;
        }
        EXPECT_GE(texts, 1u) << f.name;
        EXPECT_GE(pictures, f.min_pictures) << f.name;
        EXPECT_EQ(doc.title, fs::path(f.name).stem().string());
        std::printf("%-24.24s %zu text boxes, %zu pictures\n", f.name, texts, pictures);
        for (const auto& o : doc.pages[0].objs)
            if (auto* t = std::get_if<hm::TextBox>(&o.kind)) std::printf("    | %s\n", t->text.c_str());
    }
}

// How much of pub2xhtml's text the scan finds: over all distinct texts found,
// and over the fourteen that are laid out.
TEST(PubCorpus, TextRecoveryAgainstPub2xhtml) {
    for (const auto& f : CORPUS) {
        if (!f.pub2xhtml_reads_it) continue;
        auto xml = hm::test_support::run_command("pub2xhtml " + quote(PUB_DIR / f.name) + " 2>/dev/null");
        ASSERT_EQ(xml.exit_code, 0) << f.name;
        auto wanted = words_of(xhtml_text(xml.out));
        ASSERT_FALSE(wanted.empty()) << f.name;

        auto all = hm::pub_detail::scan_publisher(PUB_DIR / f.name, SIZE_MAX);
        ASSERT_TRUE(all.ok());
        std::string all_text;
        for (const auto& t : all->texts) all_text += encode_utf8(t) + "\n";
        auto laid = hm::extract_publisher(PUB_DIR / f.name);
        ASSERT_TRUE(laid.ok());
        std::string laid_text;
        for (const auto& o : laid->doc.pages[0].objs)
            if (auto* t = std::get_if<hm::TextBox>(&o.kind)) laid_text += t->text + "\n";

        double from_all = share_found(wanted, words_of(all_text));
        double from_laid = share_found(wanted, words_of(laid_text));
        std::printf("%-24.24s pub2xhtml words %zu; found in all texts %.0f%% (%zu texts), in the laid-out boxes %.0f%%\n",
                    f.name, wanted.size(), 100 * from_all, all->texts.size(), 100 * from_laid);
        EXPECT_GE(from_all, 0.9) << f.name;
        EXPECT_GE(from_laid, f.min_laid_out) << f.name;
    }
}

}  // namespace
