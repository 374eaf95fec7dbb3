/*
 * Handles the exports that are not a plain PDF: PNG or JPEG pictures, and PDFs laid out on sheets.
 * cmd_export_more chooses by the output name first and by the sheet flags second, and returns -1
 * to leave the arguments to its caller. take_sheet_options, also used for printing, merges the
 * command line with the layout stored in the document and removes the arguments it understood. Its
 * callers treat whatever is left over as a usage error.
 */
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/paths.h"
#include "cli/commands.h"
#include "cli/font_warnings.h"
#include "cli/sheet_options.h"
#include "color/color.h"
#include "model/package.h"
#include "pdf_export/sheets.h"
#include "platform/files.h"
#include "raster_export/raster_export.h"

namespace hm::cli {

namespace {

// The whole string must be a number, so "12mm" fails, as does "+1", because from_chars takes no
// plus sign. It does accept "inf" and "nan", which is why isfinite is tested too.
bool parse_float_arg(const std::string& s, float& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

const char* kExportUsage =
    "export IN.hmly OUT.png|OUT.jpg [--dpi N | --fit WxH|PRESET] [--page N] [--transparent] [--cmyk-preview [--profile FILE.icc]]  |  "
    "export IN.hmly OUT.pdf --sheet "
    "[LAYOUT] [--start N] [--marks] [--offset X,Y] [--scale P] [--calibration]";

bool is_sheet_flag(const std::string& a) {
    return a == "--sheet" || a == "--no-sheet" || a == "--start" || a == "--marks" || a == "--offset" ||
           a == "--scale" || a == "--calibration";
}

int export_pictures(const Args& args_in) {
    Args args = args_in;
    RasterOptions opt;
    // Dereferenced without a test: cmd_export_more calls this only after raster_format_for has
    // recognized the same name.
    opt.format = *raster_format_for(path_from_utf8(args[1]));
    std::optional<std::string> profile_path;
    for (std::size_t i = 2; i < args.size(); ++i) {
        int v = 0;
        if (args[i] == "--transparent") {
            // A second --cmyk-preview or --profile matches no branch and ends in the usage line,
            // whereas for --dpi, --fit and --page the last one given counts.
            opt.transparent = true;
        } else if (args[i] == "--cmyk-preview" && !opt.cmyk_preview) {
            opt.cmyk_preview = true;
        } else if (args[i] == "--profile" && !profile_path && i + 1 < args.size()) {
            profile_path = args[++i];
        } else if (args[i] == "--dpi" && i + 1 < args.size() && parse_int_arg(args[i + 1], v)) {
            opt.dpi = v;
            ++i;
        } else if (args[i] == "--fit" && i + 1 < args.size()) {
            // WxH in pixels, or a preset's name ("LINE 1040×1040") or its first word ("LINE").
            const std::string& f = args[++i];
            // Preset names are tried before WxH. Otherwise "800x600" is cut at its first 'x' into
            // 800 and 600, and "800x600x2" fails because "600x2" is not a whole number.
            bool found = false;
            for (const RasterPreset& p : raster_presets()) {
                const std::string name = p.name;
                if (f == name || f == name.substr(0, name.find(' '))) {
                    opt.fit_w = p.w;
                    opt.fit_h = p.h;
                    found = true;
                }
            }
            const auto x = f.find('x');
            if (!found && (x == std::string::npos || !parse_int_arg(f.substr(0, x), opt.fit_w) ||
                           !parse_int_arg(f.substr(x + 1), opt.fit_h)))
                return usage(kExportUsage);
        } else if (args[i] == "--page" && i + 1 < args.size() && parse_int_arg(args[i + 1], v)) {
            if (v < 1) return fail("画像出力エラー", "ページは 1 から数えて指定してください: " + args[i + 1]);
            // Pages count from 1 on the command line and from 0 in the options, so --page 3 stores
            // 2.
            opt.page = static_cast<std::uint32_t>(v - 1);
            ++i;
        } else {
            return usage(kExportUsage);
        }
    }
    // Tested after the loop, so --profile may stand before or after --cmyk-preview.
    if (profile_path && !opt.cmyk_preview) return usage(kExportUsage);
    if (profile_path) {
        Result<ByteVec> bytes = read_file(path_from_utf8(*profile_path), 64u << 20);
        if (!bytes) return fail("画像出力エラー", bytes.error().text);
        Result<CmykProfile> profile = read_cmyk_profile(*bytes);
        if (!profile) return fail("画像出力エラー", profile.error().text + ": " + *profile_path);
        opt.preview_profile = std::move(profile->bytes);
    }
    Result<Document> doc = load_package(path_from_utf8(args[0]));
    if (!doc) return fail("画像出力エラー", doc.error().text);
    report_missing_characters(*doc, font_registry(), stderr);
    auto files = export_raster(*doc, path_from_utf8(args[1]), opt, font_registry());
    if (!files) return fail("画像出力エラー", files.error().text);
    for (const auto& f : *files) std::printf("画像を出力しました: %s\n", path_text(f).c_str());
    return 0;
}

// Expects IN and OUT as the first two arguments and parses only what follows them. The document is
// loaded first because its stored layout is the starting point for the options.
int export_sheets(const Args& args_in) {
    Args args(args_in.begin() + 2, args_in.end());
    Result<Document> doc = load_package(path_from_utf8(args_in[0]));
    if (!doc) return fail("PDF出力エラー", doc.error().text);
    auto choice = take_sheet_options(args, doc->sheet);
    if (!choice) return fail("PDF出力エラー", choice.error().text);
    if (!args.empty()) return usage(kExportUsage);
    Result<ByteVec> pdf = make_error(ErrorKind::Internal, "");
    if (choice->calibration) {
        pdf = calibration_sheet_pdf(choice->sheet.value_or(sheet_presets()[0].layout));
    } else if (choice->sheet) {
        report_missing_characters(*doc, font_registry(), stderr);
        pdf = build_sheet_pdf_bytes(*doc, *choice->sheet, font_registry());
    } else {
        // Reached when sheet flags were given but no layout is left, as with --no-sheet alone.
        return usage(kExportUsage);
    }
    if (!pdf) return fail("PDF出力エラー", pdf.error().text);
    const auto out = path_from_utf8(args_in[1]);
    if (auto st = write_file_atomic(out, *pdf); !st) return fail("PDF出力エラー", st.error().text);
    std::printf("PDFを出力しました: %s\n", path_text(out).c_str());
    return 0;
}

}  // namespace

// Reads the whole string as a decimal integer; a minus sign is allowed, and the callers check the
// range. After a false result v may already have changed: "12a" stores 12 and then fails, so it
// must not be used.
bool parse_int_arg(const std::string& s, int& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool has_sheet_option(const Args& args) {
    for (const auto& a : args)
        if (is_sheet_flag(a)) return true;
    return false;
}

// The result starts as the stored layout, so a document with one is laid out on sheets even
// without a flag. Flags are collected first and applied after the loop, which makes their order
// irrelevant. On an error args keeps its contents, since it is replaced only at the end.
Result<SheetChoice> take_sheet_options(Args& args, const std::optional<SheetLayout>& stored) {
    SheetChoice c;
    c.sheet = stored;
    std::optional<SheetLayout> grid;
    bool off = false;
    std::optional<std::uint32_t> start;
    std::optional<float> ox, oy, scale;
    bool marks = false;
    Args rest;
    auto bad = [](const std::string& what) { return make_error(ErrorKind::Unsupported, what); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A following word that starts with "--" is the next flag and not a value. A single dash
        // passes, so --offset -1,2 works.
        const bool has_next = i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0;
        if (a == "--sheet") {
            if (has_next) {
                auto s = parse_sheet_layout(args[++i]);
                if (!s) return s.error();
                grid = *s;
            } else if (!stored) {
                // A bare --sheet asks for the stored layout and so is an error when there is none.
                return bad("この文書には面付けが設定されていません。--sheet の後に指定してください (例: 91x55@2x5+14+11)");
            }
        } else if (a == "--no-sheet") {
            off = true;
        } else if (a == "--start" && has_next) {
            int v = 0;
            if (!parse_int_arg(args[++i], v) || v < 1) return bad("開始位置は 1 以上の数で指定してください: " + args[i]);
            start = static_cast<std::uint32_t>(v);
        } else if (a == "--marks") {
            marks = true;
        } else if (a == "--offset" && has_next) {
            const std::string& v = args[++i];
            const auto comma = v.find(',');
            float x = 0, y = 0;
            if (comma == std::string::npos || !parse_float_arg(v.substr(0, comma), x) ||
                !parse_float_arg(v.substr(comma + 1), y))
                return bad("位置の補正は X,Y (mm) で指定してください: " + v);
            ox = x;
            oy = y;
        } else if (a == "--scale" && has_next) {
            float v = 0;
            if (!parse_float_arg(args[++i], v)) return bad("倍率の補正は % の数で指定してください: " + args[i]);
            scale = v;
        } else if (a == "--calibration") {
            c.calibration = true;
        } else if (is_sheet_flag(a)) {
            // Only flags that need a value get here, either at the end of the line or directly
            // before another flag. "--start --marks" is reported as --start without a value.
            return bad(a + " の後に値がありません");
        } else {
            rest.push_back(a);
        }
    }
    if (grid) {
        // A new grid keeps the stored start and printer correction.
        SheetLayout s = *grid;
        // With a stored start of 3, a new grid also begins at 3, unless --start replaces it below.
        if (stored) {
            s.start = stored->start;
            s.trim_marks = stored->trim_marks;
            s.offset_x = stored->offset_x;
            s.offset_y = stored->offset_y;
            s.scale = stored->scale;
        }
        c.sheet = s;
    }
    // --no-sheet wins over both the stored layout and a grid given on the same line.
    if (off) c.sheet.reset();
    if (c.sheet) {
        if (start) c.sheet->start = *start;
        if (marks) c.sheet->trim_marks = true;
        if (ox) c.sheet->offset_x = *ox;
        if (oy) c.sheet->offset_y = *oy;
        if (scale) c.sheet->scale = *scale;
        // Checked after all the overrides, so the layout is judged as it will be used.
        if (auto why = sheet_problem(*c.sheet, 0, 0); !why.empty()) return bad(why);
    } else if (start || marks || ox || scale) {
        return bad("面付けの指定 (--sheet) がないため --start などは使えません");
    }
    args = std::move(rest);
    return c;
}

// An output with a picture format is taken first, so sheet flags given with a PNG end in the usage
// line of export_pictures.
int cmd_export_more(const Args& args) {
    if (args.size() < 2) return -1;
    if (raster_format_for(path_from_utf8(args[1]))) return export_pictures(args);
    Args opts(args.begin() + 2, args.end());
    if (has_sheet_option(opts)) return export_sheets(args);
    return -1;
}

}  // namespace hm::cli
