/*
 * Builds the ten starting documents and the catalogue that describes them to a picker.
 * make_template takes a new document, and its index picks one layout function, which sets the
 * title, sometimes the page size or background, and then adds objects through a Builder. The
 * Builder appends to the first page and numbers what it adds, so each layout calls finish last to
 * leave next_id past its own ids. The index is the only link between a catalogue entry and its
 * layout, so both lists have to stay in the same order. Positions and sizes are in points, with y
 * growing down the page.
 */
#include "templates/templates.h"

#include <string>
#include <utility>

namespace hm {

// An entry's position is the index to pass to make_template. The table is built on the first call
// and lives until the program ends, so callers may keep the reference. An entry too many does not
// compile, but one too few does and leaves null pointers in the last place.
const std::array<TemplateInfo, TEMPLATE_COUNT>& template_catalogue() {
    static const std::array<TemplateInfo, TEMPLATE_COUNT> catalogue{{
        {"📄 白紙 (A4 縦)", "標準的なA4用紙から自由にレイアウトします。", "チラシ"},
        {"🎉 セール・特売チラシ (A4)", "大胆な見出しと帯デザインで目を引くセール告知用チラシ。", "チラシ"},
        {"☕ カフェ新メニューPOP (A4)", "落ち着いた色調で新商品やおすすめメニューを紹介するPOP。", "POP"},
        {"💼 シンプルビジネス名刺 (名刺)", "標準規格（91×55mm）に合わせた清潔感のある名刺。", "名刺"},
        {"📢 セミナー・イベント案内 (A4)", "日時・会場・申込要領が整理されたイベント告知ポスター。", "お知らせ"},
        {"🏮 縦書きのお知らせ (A4)", "縦書きの見出しと日付、ふりがな付きの本文で作る和風のお知らせ。", "お知らせ"},
        {"名刺 (横)", "91×55mmの横型名刺。氏名や電話を差し込み印刷で人数分作れます。", "名刺"},
        {"名刺 (縦書き)", "55×91mmの縦書き名刺。氏名と役職を縦に組み、差し込みにも対応。", "名刺"},
        {"POP カード (A5)", "A5の店頭POP。商品名・価格・説明を差し込みで一度に作れます。", "POP"},
        {"プライスカード (名刺サイズ)", "名刺サイズの値札。商品名と価格をCSVから差し込めます。", "POP"},
    }};
    return catalogue;
}

namespace {

// Appends objects with ids 1, 2, 3 ... and sets next_id past the last one.
class Builder {
public:
    // Keeps a reference, so the document must outlive the builder. It needs at least one page
    // already, since add goes to pages[0] without checking.
    explicit Builder(Document& doc) : doc_(doc) {}

    void rect(R r, std::optional<Rgba> fill, std::optional<Stroke> stroke) {
        shape(ShapeKind::Rect, r, fill, stroke, 0.0f);
    }
    // The radius is in points, like the rectangle; rect goes the same way with radius 0.
    void round_rect(R r, std::optional<Rgba> fill, std::optional<Stroke> stroke, float radius) {
        shape(ShapeKind::RoundRect, r, fill, stroke, radius);
    }
    void text(R r, std::string text, float size, FontWeight weight, Rgba color, HAlign h,
              VAlign v, float line_gap = 1.3f) {
        text_box(r, std::move(text), size, weight, color, h, v, line_gap, WritingMode::Horizontal);
    }
    // Both text and vertical_text end here and differ only in the writing mode. Whatever is not
    // set below keeps the TextBox default.
    void text_box(R r, std::string text, float size, FontWeight weight, Rgba color, HAlign h, VAlign v,
                  float line_gap, WritingMode mode) {
        TextBox box;  // the shared defaults: "Yu Gothic", padding 4, no fill/stroke
        box.text = std::move(text);
        box.size = size;
        box.weight = weight;
        box.color = color;
        box.halign = h;
        box.valign = v;
        box.line_gap = line_gap;
        box.writing_mode = mode;
        add(r, box);
    }
    // The same, set in columns from right to left.
    void vertical_text(R r, std::string text, float size, FontWeight weight, Rgba color, HAlign h, VAlign v,
                       float line_gap = 1.3f) {
        text_box(r, std::move(text), size, weight, color, h, v, line_gap, WritingMode::Vertical);
    }
    // Has to come after the last object. With 17 objects, as in the sale flyer, next_ is 17 and
    // next_id becomes 18; an object added later would take id 18 while next_id still offers it.
    void finish() { doc_.next_id = next_ + 1; }

private:
    void shape(ShapeKind kind, R r, std::optional<Rgba> fill, std::optional<Stroke> stroke,
               float radius) {
        add(r, Shape{kind, fill, stroke, radius});
    }
    // Objects stay in call order in the page's list, which is why the layouts add backgrounds and
    // panels before the text that lies on them. Everything starts unlocked.
    void add(R r, ObjKind kind) {
        doc_.pages[0].objs.push_back(Obj{++next_, r, std::move(kind), LockState::Free});
    }

    Document& doc_;
    // The last id given out. It is raised before use, so the first object gets 1 and 0 is never
    // assigned.
    std::uint64_t next_ = 0;
};

constexpr FontWeight Regular = FontWeight::Regular;
constexpr FontWeight Bold = FontWeight::Bold;
constexpr HAlign Left = HAlign::Left;
constexpr HAlign Center = HAlign::Center;
constexpr VAlign Top = VAlign::Top;
constexpr VAlign Middle = VAlign::Middle;
// Stands for "no fill" as well as "no stroke", because nullopt converts to either optional.
constexpr std::nullopt_t none = std::nullopt;

// Every offset below is float arithmetic on the page size, so the values are
// the same 32-bit floats wherever the A4 size is used.
void sale_flyer(Document& doc) {
    doc.title = "秋の大感謝セールチラシ";
    // The page size is not set here, so the layout relies on new_document giving an A4 page. The
    // same goes for the café, seminar and vertical notices.
    const float W = A4_W, H = A4_H;
    // The 80 is a margin of 30 on each side plus a gap of 20 between the cards. The right card
    // starts at 30 + card_w + 20 and so ends at W - 30.
    const float card_w = (W - 80.0f) / 2.0f;  // 257.63782
    const float right = 50.0f + card_w;        // 307.63782
    const Rgba red{220, 50, 40, 255};
    const Rgba price{220, 40, 30, 255};
    const Rgba black{0, 0, 0, 255};
    Builder b(doc);
    b.rect({0, 0, W, 140}, red, none);
    b.text({20, 20, W - 40.0f, 45}, "最大 50% OFF！ 期間限定", 20, Bold, {255, 235, 120, 255}, Center, Top);
    b.text({20, 60, W - 40.0f, 65}, "秋の大感謝プレミアムセール", 34, Bold, {255, 255, 255, 255}, Center, Top);
    b.round_rect({30, 160, W - 60.0f, 40}, Rgba{255, 245, 220, 255}, Stroke{1.5f, red}, 8);
    b.text({35, 165, W - 70.0f, 30}, "開催期間： 2026年10月17日(土) 〜 10月25日(日)まで", 16, Bold,
           {200, 30, 20, 255}, Center, Middle);
    // Two product cards side by side.
    const Rgba tints[2] = {{235, 240, 248, 255}, {248, 235, 240, 255}};
    const Rgba captions[2] = {{120, 130, 150, 255}, {150, 120, 130, 255}};
    const char* names[2] = {"プレミアムノートPC", "高音質ワイヤレスヘッドホン"};
    const char* prices[2] = {"特価 ¥89,800 (税込)", "特価 ¥14,800 (税込)"};
    // One index picks the tint, caption colour, name and price, so the four arrays must keep the
    // same order. Only x differs between the cards: 30 for the first, 307.63782 for the second.
    for (int i = 0; i < 2; ++i) {
        const float x = i == 0 ? 30.0f : right;
        b.round_rect({x, 220, card_w, 240}, Rgba{250, 250, 250, 255}, Stroke{1.0f, {210, 210, 210, 255}}, 10);
        b.round_rect({x + 10.0f, 230, card_w - 20.0f, 140}, tints[i], none, 6);
        b.text({x + 15.0f, 280, card_w - 30.0f, 40}, "【画像枠】\nここに商品写真を配置", 14, Regular,
               captions[i], Center, Top);
        b.text({x + 10.0f, 380, card_w - 20.0f, 30}, names[i], 18, Bold, black, Left, Top);
        b.text({x + 10.0f, 415, card_w - 20.0f, 35}, prices[i], 20, Bold, price, Left, Top);
    }
    // Measured from the bottom edge: it starts 100 above it and is 70 tall, which leaves the same
    // margin of 30 as at the sides.
    b.round_rect({30, H - 100.0f, W - 60.0f, 70}, Rgba{240, 242, 245, 255}, none, 8);
    b.text({40, H - 90.0f, W - 80.0f, 50},
           "【はなもりデジタルストア】 営業時間: 10:00〜20:00 (年中無休)\n"
           "〒100-0001 東京都千代田区1-1-1 / TEL: 03-1234-5678",
           12, Regular, {70, 80, 90, 255}, Center, Middle);
    b.finish();
}

void cafe_menu(Document& doc) {
    doc.title = "カフェ新メニューPOP";
    // The colour belongs to the page itself, so it takes no object and no id, unlike the full-page
    // rectangle in vertical_notice.
    doc.pages[0].bg = BgColor{{252, 250, 245, 255}};
    const float W = A4_W, H = A4_H;
    const Rgba brown{140, 110, 80, 255};
    Builder b(doc);
    // A stroke without a fill, so the page colour shows through the frame.
    b.rect({25, 25, W - 50.0f, H - 50.0f}, none, Stroke{1.5f, brown});
    b.text({40, 50, W - 80.0f, 35}, "― NEW AUTUMN FLAVOR ―", 15, Regular, brown, Center, Top);
    b.text({40, 85, W - 80.0f, 60}, "自家焙煎 キャラメルラテ", 32, Bold, {70, 45, 25, 255}, Center, Top);
    b.round_rect({60, 160, W - 120.0f, 320}, Rgba{240, 235, 225, 255}, Stroke{1.0f, {200, 190, 175, 255}}, 12);
    b.text({80, 280, W - 160.0f, 60}, "【ドリンクの写真をここに挿入】", 18, Regular, {150, 140, 130, 255}, Center, Top);
    b.text({60, 510, W - 120.0f, 45}, "Hot / Iced   ¥650", 26, Bold, {180, 80, 30, 255}, Center, Top);
    b.text({80, 565, W - 160.0f, 90},
           "深くローストした深煎りエスプレッソに、濃厚なスチームミルクと手作り焦がしキャラメルソースを贅沢に合わせました。"
           "ほろ苦く甘い秋限定の味わいをお楽しみください。",
           14, Regular, {80, 70, 60, 255}, Center, Top, 1.5f);
    b.finish();
}

void business_card(Document& doc) {
    doc.title = "シンプルビジネス名刺";
    // Points from millimetres: 55 / 25.4 × 72 = 155.90552. The page takes this size below, and the
    // offsets count on it.
    const float W = 155.90552f, H = 257.95276f;  // 55 × 91 mm, portrait
    doc.pages[0].w = W;
    doc.pages[0].h = H;
    Builder b(doc);
    b.rect({0, 0, 8, H}, Rgba{30, 90, 180, 255}, none);
    // The company name on one line: at 9 pt it is 125 points long, more than
    // the card leaves beside the bar, and 社 would stand alone.
    b.text({22, 16, W - 26.0f, 16}, "はなもりクリエイティブ合同会社", 8.5f, Regular, {100, 100, 100, 255}, Left, Top);
    // From x = 22, a width of W - 30 ends 8 short of the right edge. The company name above is
    // given 4 more to stay on one line.
    b.text({22, 38, W - 30.0f, 14}, "代表取締役 / クリエイター", 8, Regular, {120, 120, 120, 255}, Left, Top);
    b.text({22, 54, W - 30.0f, 26}, "はなもり", 19, Bold, {20, 20, 20, 255}, Left, Top);
    // Tall enough for the six lines the address, the numbers and the URL take.
    b.text({22, 95, W - 30.0f, 66},
           "〒100-0001 東京都千代田区1-1-1\n"
           "TEL: 03-1234-5678  /  FAX: 03-1234-5679\n"
           "Email: info@example.com\n"
           "Web: https://www.example.com",
           7, Regular, {80, 80, 80, 255}, Left, Top, 1.4f);
    b.finish();
}

void seminar(Document& doc) {
    doc.title = "セミナーイベント案内";
    const float W = A4_W;
    // Centres the button, which is 280 wide. The 280 is repeated where the button is drawn, so the
    // two must change together.
    const float button_x = (W - 280.0f) / 2.0f;  // 157.63782
    const Rgba white{255, 255, 255, 255};
    Builder b(doc);
    b.rect({0, 0, W, 160}, Rgba{24, 43, 73, 255}, none);
    b.text({30, 30, W - 60.0f, 25}, "無料オンライン公開講座 開催決定！", 14, Bold, {90, 200, 250, 255}, Left, Top);
    b.text({30, 60, W - 60.0f, 75}, "初心者から始める！\n実践的DTP＆チラシデザイン講座", 26, Bold, white, Left, Top, 1.25f);
    b.round_rect({30, 190, W - 60.0f, 180}, Rgba{248, 250, 253, 255}, Stroke{1.2f, {200, 215, 235, 255}}, 8);
    // Sits 15 inside the panel on all four sides: the panel spans y 190 to 370, this box 205 to
    // 355.
    b.text({45, 205, W - 90.0f, 150},
           "【日時】 2026年11月10日(火) 14:00〜16:00\n"
           "【会場】 オンライン配信（Zoom） / 参加無料\n"
           "【定員】 先着100名様（要事前登録）\n"
           "【対象】 自分でチラシやPOPを作りたい店舗オーナー・広報担当者\n"
           "【講師】 はなもり デザイナー",
           14, Regular, {40, 50, 65, 255}, Left, Top, 1.6f);
    // The radius is half the height of 50, which makes both ends full half circles.
    b.round_rect({button_x, 400, 280, 50}, Rgba{235, 90, 40, 255}, none, 25);
    b.text({button_x + 10.0f, 405, 260, 40}, "今すぐ無料参加申込 ＞", 18, Bold, white, Center, Middle);
    b.finish();
}

// A summer festival notice in columns: a headline with punctuation, dates
// whose numbers stand as 縦中横, and kanji with their readings.
void vertical_notice(Document& doc) {
    doc.title = "縦書きのお知らせ";
    const float W = A4_W, H = A4_H;
    const Rgba ink{40, 30, 25, 255};
    const Rgba vermilion{200, 60, 40, 255};
    Builder b(doc);
    b.rect({0, 0, W, H}, Rgba{250, 245, 232, 255}, none);
    // The frame spans W - 150 to W - 40. The headline box lies 10 inside it on every side, so
    // moving one means moving the other.
    b.rect({W - 150.0f, 40, 110, H - 80.0f}, none, Stroke{2.0f, vermilion});
    b.vertical_text({W - 140.0f, 50, 90, H - 100.0f}, "夏祭り、開催します！", 48, Bold, vermilion, Left, Middle, 1.2f);
    // Ends at W - 170, 20 to the left of the frame, and at H - 240, above the horizontal lines
    // below. The three wide spaces opening the second line match 日時 and its space, so the time
    // lines up with the date. In ｜鎮守《ちんじゅ》 the ｜ marks where the word with the reading begins.
    b.vertical_text({W - 430.0f, 60, 260, H - 300.0f},
                    "日時　８月15日（土）\n"
                    "　　　午後6時〜9時\n"
                    "場所　｜鎮守《ちんじゅ》の森・境内《けいだい》\n"
                    "盆踊り、屋台、金魚すくい。\n"
                    "浴衣《ゆかた》でお越しください。",
                    20, Regular, ink, Left, Top, 1.9f);
    b.text({40, H - 200.0f, W - 200.0f, 30}, "雨天の場合は８月16日（日）に順延します。", 14, Regular, ink, Left, Top);
    b.text({40, H - 150.0f, W - 200.0f, 80}, "主催　はなもり町内会", 24, Bold, vermilion, Left, Top);
    b.finish();
}

// Cards with merge fields: the same layout filled from a CSV, one card per row.
constexpr float CARD_LONG = 257.95276f;   // 91 mm
// Shared by the card layouts below, which swap the two for portrait or landscape.
constexpr float CARD_SHORT = 155.90552f;  // 55 mm

void landscape_card(Document& doc) {
    doc.title = "名刺 (横)";
    const float W = CARD_LONG, H = CARD_SHORT;
    doc.pages[0].w = W;
    doc.pages[0].h = H;
    Builder b(doc);
    b.rect({0, 0, W, 6}, Rgba{30, 90, 180, 255}, none);
    // The builder treats «…» as ordinary text; the name between the marks is what a CSV column is
    // matched to.
    b.text({20, 18, W - 40.0f, 16}, "«会社名»", 9, Regular, {100, 100, 100, 255}, Left, Top);
    b.text({20, 44, W - 40.0f, 14}, "«役職»", 8, Regular, {120, 120, 120, 255}, Left, Top);
    b.text({20, 58, W - 40.0f, 30}, "«氏名»", 20, Bold, {20, 20, 20, 255}, Left, Top);
    b.text({20, 100, W - 40.0f, 46}, "〒«郵便番号» «住所»\nTEL: «電話»\nEmail: «メール»", 7, Regular,
           {80, 80, 80, 255}, Left, Top, 1.4f);
    b.finish();
}

// Read right to left: the name in the middle column, the title to its right,
// the company and the contact lines towards the left edge.
void vertical_card(Document& doc) {
    doc.title = "名刺 (縦書き)";
    const float W = CARD_SHORT, H = CARD_LONG;
    doc.pages[0].w = W;
    doc.pages[0].h = H;
    const Rgba ink{30, 30, 30, 255};
    Builder b(doc);
    // The columns are placed from the right edge: this rule at W - 10, the company from W - 14 to
    // W - 40, the title to W - 62 and the name to W - 100. These text boxes touch without
    // overlapping, so widening one means shifting those to its left.
    b.rect({W - 10.0f, 16, 1.5f, H - 32.0f}, Rgba{180, 40, 40, 255}, none);
    b.vertical_text({W - 40.0f, 20, 26, H - 40.0f}, "«会社名»", 9, Regular, {90, 90, 90, 255}, Left, Top);
    b.vertical_text({W - 62.0f, 40, 22, H - 60.0f}, "«役職»", 8, Regular, {110, 110, 110, 255}, Left, Top);
    b.vertical_text({W - 100.0f, 30, 38, H - 50.0f}, "«氏名»", 20, Bold, ink, Left, Top);
    // Ends at x = 52, just short of the name column, which starts at about 55.9. The first 電話 is a
    // printed label, the second the field.
    b.vertical_text({10, 30, 42, H - 50.0f}, "«住所»\n電話 «電話»", 7, Regular, {70, 70, 70, 255}, Left, Top, 1.5f);
    b.finish();
}

void pop_card(Document& doc) {
    doc.title = "POP カード (A5)";
    const float W = 419.52756f, H = 595.27563f;  // A5
    doc.pages[0].w = W;
    doc.pages[0].h = H;
    const Rgba red{210, 40, 30, 255};
    Builder b(doc);
    b.round_rect({15, 15, W - 30.0f, H - 30.0f}, Rgba{255, 250, 235, 255}, Stroke{3.0f, red}, 14);
    b.text({35, 40, W - 70.0f, 40}, "«キャッチコピー»", 22, Bold, red, Center, Top);
    // Centred both ways in a fixed box, since the length of the name changes with each row.
    b.text({35, 110, W - 70.0f, 110}, "«商品名»", 36, Bold, {30, 30, 30, 255}, Center, Middle);
    // The ¥ is outside the field, so the data should hold the bare amount.
    b.text({35, 250, W - 70.0f, 90}, "¥«価格»", 54, Bold, red, Center, Middle);
    b.text({45, 370, W - 90.0f, 180}, "«説明»", 14, Regular, {60, 60, 60, 255}, Left, Top, 1.5f);
    b.finish();
}

void price_card(Document& doc) {
    doc.title = "プライスカード (名刺サイズ)";
    const float W = CARD_LONG, H = CARD_SHORT;
    doc.pages[0].w = W;
    doc.pages[0].h = H;
    const Rgba red{215, 35, 30, 255};
    Builder b(doc);
    b.rect({0, 0, W, 38}, red, none);
    b.text({10, 6, W - 20.0f, 28}, "«商品名»", 14, Bold, {255, 255, 255, 255}, Center, Middle);
    b.text({10, 46, W - 20.0f, 56}, "¥«価格»", 32, Bold, red, Center, Middle);
    // A field of its own: nothing here works out the tax, so the data must supply both prices.
    b.text({10, 104, W - 20.0f, 18}, "税込 ¥«税込価格»", 9, Regular, {60, 60, 60, 255}, Center, Top);
    b.text({10, 126, W - 20.0f, 22}, "«備考»", 8, Regular, {90, 90, 90, 255}, Center, Top);
    b.finish();
}

}  // namespace

// Index 0, a negative index and one past the end all reach the default case and return the new
// document untouched. A new template needs a case here, a catalogue entry at the same position and
// a higher TEMPLATE_COUNT; without the case, picking it gives a blank page and no error.
Document make_template(int index) {
    Document doc = new_document();
    switch (index) {
        case 1: sale_flyer(doc); break;
        case 2: cafe_menu(doc); break;
        case 3: business_card(doc); break;
        case 4: seminar(doc); break;
        case 5: vertical_notice(doc); break;
        case 6: landscape_card(doc); break;
        case 7: vertical_card(doc); break;
        case 8: pop_card(doc); break;
        case 9: price_card(doc); break;
        default: break;
    }
    return doc;
}

}  // namespace hm
