// The OpenDocument spreadsheet package: the stored mimetype first (readable
// at a fixed offset), the manifest, and content.xml with one table per sheet
// from A1 to its last cell. Runs of empty rows and cells are written as
// repeats, so that a far-away cell costs no more than a near one, and so
// are runs of equal cells and rows, as LibreOffice writes them. Dates, times
// and booleans carry the data styles LibreOffice itself writes for them, so
// they show as dates, times and TRUE and FALSE; error values are written as
// LibreOffice writes a formula's error result.
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "types/file_bounds.h"
#include "writer/package.h"
#include "writer/writer.h"
#include "writer/xml_writer.h"

namespace morvane::writer {

namespace {

constexpr std::string_view kMimetype = "application/vnd.oasis.opendocument.spreadsheet";

constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\">\n"
    " <manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\" "
    "manifest:version=\"1.2\" manifest:full-path=\"/\"/>\n"
    " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>\n"
    "</manifest:manifest>\n";

constexpr std::string_view kContentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
    "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" "
    "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
    "office:version=\"1.2\">\n"
    "<office:automatic-styles>"
    "<number:date-style style:name=\"N1\"><number:year number:style=\"long\"/><number:text>-</number:text>"
    "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
    "</number:date-style>"
    "<number:boolean-style style:name=\"N2\"><number:boolean/></number:boolean-style>"
    "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
    "<style:style style:name=\"ce2\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
    "<number:date-style style:name=\"N3\"><number:year number:style=\"long\"/><number:text>-</number:text>"
    "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
    "<number:text> </number:text><number:hours number:style=\"long\"/><number:text>:</number:text>"
    "<number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/>"
    "</number:date-style>"
    "<style:style style:name=\"ce3\" style:family=\"table-cell\" style:data-style-name=\"N3\"/>"
    "<number:time-style style:name=\"N4\"><number:hours number:style=\"long\"/><number:text>:</number:text>"
    "<number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/>"
    "</number:time-style>"
    "<style:style style:name=\"ce4\" style:family=\"table-cell\" style:data-style-name=\"N4\"/>"
    "</office:automatic-styles>\n"
    "<office:body><office:spreadsheet>\n";
constexpr std::string_view kContentTail = "</office:spreadsheet></office:body>\n</office:document-content>\n";

constexpr std::string_view kEmptyCell = "<table:table-cell/>";

void append_float_cell(std::string& out, std::string_view number) {
    out += "<table:table-cell office:value-type=\"float\" office:value=\"";
    out += number;
    out += "\"><text:p>";
    out += number;
    out += "</text:p></table:table-cell>";
}

void append_string_cell(std::string& out, std::string_view text) {
    out += "<table:table-cell office:value-type=\"string\"><text:p>";
    append_escaped(out, text);
    out += "</text:p></table:table-cell>";
}

// A time of day alone (day 0) as LibreOffice writes one: a duration
// "PThhHmmMssS", with the fraction of a second when there is one.
void append_time_cell(std::string& out, Date date) {
    const int64_t us = date.microseconds();
    const int64_t seconds = us / 1'000'000, fraction = us % 1'000'000;
    char clock[48];
    int n = std::snprintf(clock, sizeof clock, "PT%02dH%02dM%02d", static_cast<int>(seconds / 3600),
                          static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    if (fraction) {
        n += std::snprintf(clock + n, sizeof clock - static_cast<size_t>(n), ".%06d", static_cast<int>(fraction));
        while (clock[n - 1] == '0') --n;
    }
    out += "<table:table-cell table:style-name=\"ce4\" office:value-type=\"time\" office:time-value=\"";
    out.append(clock, static_cast<size_t>(n));
    out += "S\"><text:p>";
    out += date_text(date);
    out += "</text:p></table:table-cell>";
}

// The calendar day of a serial as LibreOffice counts days, from 1899-12-30:
// before 1900-03-01 a day later than the 1900 system's (serial 1 is
// 1899-12-31), so that the cell reloads, there and here, as the same number.
std::string ods_day(int64_t serial) {
    if (serial < 1 || serial > 60) return morvane_types::serial_to_display(serial);
    const morvane_types::CivilDate c = morvane_types::civil_from_days(serial + morvane_types::kSerialEpochDays);
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02u-%02u", static_cast<int>(c.year), c.month, c.day);
    return day;
}

// A date cell, with its time of day when it has one; a time of day alone
// is a time cell, and the phantom 1900-02-29, no calendar date, stays a number.
void append_date_cell(std::string& out, Date date) {
    const int64_t serial = date.serial;
    if (serial == 0) return append_time_cell(out, date);
    if (serial == 60) {
        std::string number;
        append_number(number, date.value());
        append_float_cell(out, number);
        return;
    }
    // The value "YYYY-MM-DDThh:mm:ss" with the fraction of a second when
    // there is one; shown "YYYY-MM-DD hh:mm:ss".
    std::string iso = ods_day(serial);
    if (const int64_t us = date.microseconds(); us > 0) {
        char clock[32];
        const int64_t seconds = us / 1'000'000, fraction = us % 1'000'000;
        int n = std::snprintf(clock, sizeof clock, "T%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                              static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
        if (fraction) {
            n += std::snprintf(clock + n, sizeof clock - static_cast<size_t>(n), ".%06d", static_cast<int>(fraction));
            while (clock[n - 1] == '0') --n;
        }
        iso.append(clock, static_cast<size_t>(n));
    }
    const std::string shown = date_text(date);
    // A date with a time of day shows both.
    out += date.time != 0
               ? "<table:table-cell table:style-name=\"ce3\" office:value-type=\"date\" office:date-value=\""
               : "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" office:date-value=\"";
    out += iso;
    out += "\"><text:p>";
    out += shown;
    out += "</text:p></table:table-cell>";
}

// An error value as LibreOffice writes a formula's error result: the
// formula is the error literal itself, so that LibreOffice computes the
// same error again, and the shown text names it.
void append_error_cell(std::string& out, ExcelError e) {
    out += "<table:table-cell table:formula=\"of:=";
    out += error_text(e);
    out += "\" office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"error\"><text:p>";
    out += error_text(e);
    out += "</text:p></table:table-cell>";
}

void append_cell(std::string& out, const Variant& v) {
    switch (v.kind()) {
        case Kind::Integer: {
            char digits[24];
            auto end = std::to_chars(digits, digits + sizeof digits, v.as_int()).ptr;
            append_float_cell(out, std::string_view(digits, static_cast<size_t>(end - digits)));
            return;
        }
        case Kind::Float: {
            std::string number;
            append_number(number, v.as_float());
            append_float_cell(out, number);
            return;
        }
        case Kind::Date: append_date_cell(out, v.as_date()); return;
        case Kind::Str: append_string_cell(out, v.as_str()); return;
        case Kind::Error: append_error_cell(out, v.as_error()); return;
        case Kind::Boolean:
            out += v.as_bool() ? "<table:table-cell table:style-name=\"ce2\" office:value-type=\"boolean\" "
                                 "office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>"
                               : "<table:table-cell table:style-name=\"ce2\" office:value-type=\"boolean\" "
                                 "office:boolean-value=\"false\"><text:p>FALSE</text:p></table:table-cell>";
            return;
        case Kind::Array:
        case Kind::Record: append_string_cell(out, *shown_text(v)); return;
        case Kind::Empty: out += kEmptyCell; return;
    }
}

// `count` empty rows or cells, as one element.
void append_empty_rows(std::string& out, uint32_t count) {
    if (count == 0) return;
    out += "<table:table-row";
    if (count > 1) {
        out += " table:number-rows-repeated=\"";
        append_int(out, count);
        out += '"';
    }
    out += '>';
    out += kEmptyCell;
    out += "</table:table-row>\n";
}

void append_empty_cells(std::string& out, uint32_t count) {
    if (count == 0) return;
    if (count == 1) {
        out += kEmptyCell;
        return;
    }
    out += "<table:table-cell table:number-columns-repeated=\"";
    append_int(out, count);
    out += "\"/>";
}

// The last element written and how many equal ones it stands for: runs of
// equal cells and of equal rows are written once with a repeat count, as
// LibreOffice writes them, so that a column of equal values stays a few
// bytes instead of a part that inflates past the readers' bounds.
struct Run {
    size_t start = 0;  // where the element starts in the output
    size_t size = 0;
    uint32_t count = 0;  // 0 when no run is open
};

// Whether two cells are written alike: the same kind and value, numbers by
// their bits (0 and -0 are written apart); lists and records are never taken
// for alike.
bool written_alike(const Variant& a, const Variant& b) {
    if (a.index() != b.index()) return false;
    switch (a.kind()) {
        case Kind::Str: {
            // Texts of one column tend to share their length and start: the last byte tells most apart.
            const std::string &x = a.as_str(), &y = b.as_str();
            return x.size() == y.size() && (x.empty() || x.back() == y.back()) && x == y;
        }
        case Kind::Float: return std::bit_cast<uint64_t>(a.as_float()) == std::bit_cast<uint64_t>(b.as_float());
        case Kind::Date:
            return a.as_date().serial == b.as_date().serial &&
                   std::bit_cast<uint64_t>(a.as_date().time) == std::bit_cast<uint64_t>(b.as_date().time);
        case Kind::Array:
        case Kind::Record: return false;
        default: return a == b;
    }
}

// Whether the element just written at `at` repeats the run's, in which case it is taken back.
bool extends(std::string& out, size_t at, Run& run) {
    if (run.count == 0 || out.size() - at != run.size ||
        std::memcmp(out.data() + at, out.data() + run.start, run.size) != 0)
        return false;
    out.resize(at);
    ++run.count;
    return true;
}

// Inserts the repeat count of a run of more than one after the name of its element.
void insert_repeat(std::string& out, const Run& run, std::string_view tag, std::string_view attribute) {
    std::string repeat = " ";
    repeat += attribute;
    repeat += "=\"";
    append_int(repeat, run.count);
    repeat += '"';
    out.insert(run.start + tag.size(), repeat);
}

constexpr std::string_view kCellTag = "<table:table-cell";
constexpr std::string_view kRowTag = "<table:table-row";
constexpr std::string_view kRowEnd = "</table:table-row>\n";
constexpr std::string_view kColumnsRepeated = "table:number-columns-repeated";
constexpr std::string_view kRowsRepeated = "table:number-rows-repeated";

// Ends the run, giving its element the repeat count when it stands for
// more than one; the output after the element moves by the attribute's length.
inline void close_cells(std::string& out, Run& run) {
    if (run.count > 1) [[unlikely]]
        insert_repeat(out, run, kCellTag, kColumnsRepeated);
    run.count = 0;
}
inline void close_rows(std::string& out, Run& run) {
    if (run.count > 1) [[unlikely]]
        insert_repeat(out, run, kRowTag, kRowsRepeated);
    run.count = 0;
}

// `repeats` grows by the copies a reader makes of the table's cells: every
// cell holding a value that its element does not write itself.
void append_table(std::string& out, const SheetView& sheet, WorkBudget& work, uint64_t& repeats) {
    out += "<table:table table:name=\"";
    append_escaped(out, sheet.name);
    out += "\">\n";
    if (sheet.cells && !sheet.cells->empty()) {
        // Each row from its first cell to its last; the gaps before, between
        // and above are runs of empty cells and rows. Cells in row 0 or
        // column 0 and cells holding nothing are no part of the table.
        uint32_t next_row = 1, open_row = 0, next_col = 1;
        size_t row_start = 0;
        Run cells, rows;
        const Variant* run_value = nullptr;  // the value of the cells' run
        // The first cell of the row before, and whether the open row starts
        // alike: only then can the two rows be equal.
        CellRef first_before{{0, 0}, nullptr};
        bool may_repeat = false;
        // Value cells and the elements written for them: the open row's, and the table's.
        uint64_t row_cells = 0, row_elements = 0, elements = 0, stood_for = 0;
        // Ends the open row: a row equal to the run before it joins the run.
        auto finish_row = [&] {
            close_cells(out, cells);
            out += kRowEnd;
            stood_for += row_cells;
            if (may_repeat && extends(out, row_start, rows)) return;
            elements += row_elements;
            const size_t size = out.size() - row_start;
            close_rows(out, rows);
            rows = Run{out.size() - size, size, 1};
        };
        for (const auto& [pos, content] : sorted_cells(*sheet.cells)) {
            if (!work.tick()) break;
            if (pos.row == 0 || pos.col == 0 || content->value.is_empty()) continue;
            if (pos.row != open_row) {
                if (open_row) finish_row();
                may_repeat = pos.row == next_row && first_before.second && pos.col == first_before.first.col &&
                             written_alike(first_before.second->value, content->value);
                first_before = {pos, content};
                if (pos.row != next_row) {
                    close_rows(out, rows);
                    append_empty_rows(out, pos.row - next_row);
                }
                row_start = out.size();
                row_cells = row_elements = 0;
                out += "<table:table-row>";
                open_row = pos.row;
                next_row = pos.row + 1;
                next_col = 1;
            }
            // A cell like the one before it joins its run unwritten.
            const uint32_t gap = pos.col - next_col;
            next_col = pos.col + 1;
            ++row_cells;
            if (gap == 0 && cells.count > 0 && run_value->index() == content->value.index() &&
                written_alike(*run_value, content->value)) {
                ++cells.count;
                continue;
            }
            close_cells(out, cells);
            append_empty_cells(out, gap);
            const size_t at = out.size();
            append_cell(out, content->value);
            ++row_elements;
            cells = Run{at, out.size() - at, 1};
            run_value = &content->value;
        }
        if (open_row) finish_row();
        close_rows(out, rows);
        repeats += stood_for - elements;
    }
    out += "</table:table>\n";
}

}  // namespace

std::string build_ods_content(SheetsView sheets, WorkBudget& work, uint64_t* repeats) {
    std::string out(kContentHead);
    uint64_t copies = 0;
    for (const SheetView& sheet : sheets) {
        if (work.stopped()) break;  // what is built is thrown away
        append_table(out, sheet, work, copies);
    }
    if (repeats) *repeats = copies;
    out += kContentTail;
    return out;
}

Result<std::string> build_ods(SheetsView sheets, WorkBudget& work) {
    ZipBuilder zip = TRY(ZipBuilder::create());
    TRY_VOID(zip.add("mimetype", std::string(kMimetype), /*stored=*/true));
    TRY_VOID(zip.add("META-INF/manifest.xml", std::string(kManifest)));
    uint64_t repeats = 0;
    std::string content = build_ods_content(sheets, work, &repeats);
    TRY_VOID(work.poll());
    // A file the reader would refuse is not written.
    if (repeats > kMaxRepeatedCells) return fail(std::string(kTooManyRepeats));
    TRY_VOID(zip.add("content.xml", std::move(content), /*stored=*/false, &work));
    return zip.finish();
}

}  // namespace morvane::writer
