#!/usr/bin/env python3
"""Builds format_table.tsv: (value, format, expected text) rows whose texts come from LibreOffice Calc.

Dev-time only (needs python3-xlsxwriter and libreoffice-calc, neither needed by CI):
    /usr/bin/python3 tests/data/celltext/make_format_table.py
It writes every (value, format) pair into a workbook with xlsxwriter, has LibreOffice convert it to
CSV with "save cell contents as shown", and records LibreOffice's text. Where Excel's documented
behaviour differs from LibreOffice's, the row carries Excel's text as the expectation and a note.
"""
import csv
import re
import os
import subprocess
import sys
import tempfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))

# Excel's documented behaviour where LibreOffice differs, by reason.
QUIRK = "1900 system: Excel counts a 29 February 1900 and a day 0, LibreOffice does not"
HASHES = "Excel shows ##### for a negative date or time and for dates after 9999-12-31"
AMPM = "Excel keeps the case of AM/PM, am/pm, A/P and a/p as written; LibreOffice changes it"
EXPONENT = "Excel writes General's exponent with two digits (E+16), LibreOffice's CSV with three"
SIGN = ("Excel drops the sign of a negative number only in a section that no positive number reaches, never for "
        "a number no section takes; LibreOffice drops it after or outside a condition, keeps it under a negative one")
LOCALE = ("Excel takes only month and day names and the currency text from a locale tag; LibreOffice also "
          "takes the tag's decimal and group separators")
ROUNDING = ("Excel rounds a time to the smallest unit shown; LibreOffice cuts off below the second "
            "(text here: LibreOffice's for the value half a second later)")

DATE = ["yyyy-mm-dd", "dd/mm/yyyy", "m/d/yy", "d-mmm-yy", "d mmmm yyyy", "dddd", "ddd d mmm",
        "mmm", "mmmm", "mmmmm", "yy", "d", "dd.mm.yyyy", "mm/dd/yyyy hh:mm", "[$-409]mmmm d, yyyy;@",
        "yyyy-mm-dd hh:mm:ss", "m/d/yyyy h:mm AM/PM", "dd\\.mm\\.yyyy", "\"Day \"d\" of \"mmmm"]
TIME = ["h:mm", "hh:mm", "h:mm:ss", "hh:mm:ss", "h:mm AM/PM", "h:mm:ss AM/PM", "h AM/PM", "mm:ss",
        "mm:ss.0", "[h]:mm:ss", "[h]:mm", "[mm]:ss", "[ss]", "[hh]:mm", "h:mm:ss.000", "hh:mm:ss.00",
        "h:mm A/P", "[h]:mm:ss.0", "h:mm am/pm", "h:mm:ss a/p"]
# Built-in ids that show dates or times.
DATE_IDS = [14, 15, 16, 17, 22]
TIME_IDS = [18, 19, 20, 21, 45, 46, 47]

ROWS = []  # (system, value, code or built-in id, excel text or None, note)


def add(values, codes, system=1900):
    for code in codes:
        for v in values:
            ROWS.append([system, float(v), code, None, ""])


def excel(system, value, code, text, note):
    for row in ROWS:
        if row[0] == system and row[1] == value and row[2] == code:
            row[3], row[4] = text, note
            return
    ROWS.append([system, float(value), code, text, note])


def build_rows():
    add([0, 1, -1, 0.1 + 0.2, 1 / 3, 2 / 3, 100 / 3, -1 / 3, 0.5, 12345.678, 123456789012, 1234567890123456,
         1e15, 99999999999, 123456.789012345678, 1e16, 1.5e20, -1e21, 1e100, 2.5e-300, 1e-4, 1e-5,
         1.23456789e-5, 1.234567891234e-5, 1e-9, 1.5e-9, 1e-10, 0.000123456789012345, 0.1 + 0.7, 1e308],
        ["General"])
    add([0, 1234567.891, -1234.5, 0.5, -0.4, 1.005, 2.675, 0.045, 123, 5],
        ["0", "0.00", "#,##0", "#,##0.00", "00000", "#.##", "#.00", ".00", "0.0#", "0.##", "#", "??.??",
         "?,??0", "0 \"x\" 0", "#,##0,", "0.0,,", "#,##0.0,\"K\"", "000-00-0000", "#,###", "0,000.00"])
    add([123, 0, 123456, 12345678, 1.5], ["00000", "000000000"])
    add([0.075, 1, -0.5, 0.123456, 0], ["0%", "0.00%", "0.0%", "#,##0.0%"])
    add([1234.5, 0.00012, 0, -5e-10, 999960, 999.96, 1e100, 12345678901],
        ["0.00E+00", "##0.0E+0", "00.00E+00", "#0.0E+0", "0.00E-00", "0.00e+00", "0E+0", "0.0E+00", "###.##E+00"])
    add([0, 0.5, 1.5, 2, 0.333, 0.33, 0.123, 2.25, -1.5, 0.999, 1.3, 3.14159, 0.0625, -0.25, 10.75, 1e-7],
        ["# ?/?", "# ??/??", "??/??", "?/?", "# ???/???", "# ?/8", "# ??/16", "# ?/2", "# ??/100", "0 ?/?"])
    add([-5, 0, 5, 150, 1500, -0.001, 1, 1500000, -2000],
        ["0;-0;\"zero\";@", "0.00;(0.00)", "0;[Red]-0", "\"pos\";\"neg\";\"zero\"", "[<100]0.0;[>=100]0",
         "[>=1000]#,##0,\"K\";0", "[<-1]\"lo\"0;0", "[=1]\"one\";0", "[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0",
         "0;", "0;;", ";;;", "[<0]\"neg\";[>0]\"pos\";\"zero\"", "[Blue]#,##0;[Red]-#,##0", "#,##0_);(#,##0)",
         "[>=100]0;0", "[<10]0.0;0"])
    add([1234.5, -1234.5, 0, 7],
        ["\"Total: \"0.00", "\\$0.00", "0\\ \\k\\g", "\"(\"0\")\"", "0\" units\"", "$#,##0.00", "#,##0.00 [$€-407]",
         "[$$-409]#,##0.00", "[$USD] 0", "0_);(0)", "_(0_)", "**0", "0*x", "€#,##0", "[Red]0.00",
         "[Color10]0", "[Green]General", "\"n\"General", "General;-General", "@", "0;-0;0;\"T:\"@", "0.0.0",
         "+0;-0", "0 \"%\""])
    # Conditions of a section's own, and the sign the section shows.
    add([1, 0, 0.0072, 1 / 3, -1e-8, -0.5], ["[=0]?;0%", "[<0]\"\";0%", "[=0]?;#,##0.00"])
    add([-2, -1, 0.5], ["[>=-1]0;0", "[>=1]0;0", "[>0]0;0"])
    add([-11, -10, -9, 9], ["[<-10]#\" Wow\"", "[>-10]#\" Big\"", "[=-10]#\" Wow\"", "[<=-10]#\" Wow\"",
                            "[<0]0.0", "[<=-25]General;[>=25]General;General"])
    add([45000, 45000.75, 61, 366, 36526, 44927.5, 2958465, 2958465.99998, 2958466, -1], DATE)
    # Locale tags: they own month and day names and the currency text, not the separators.
    add([1234.5, -1234.5], ["[$-419]#,##0.00", "[$р.-419]#,##0.00", "#,##0.00\\ [$р.-419]", "[$-407]#,##0.00",
                            "[$-419]0.00E+00", "[$-419]General"])
    add([45000.75], ["[$-407]mmmm", "[$-407]dddd, d. mmmm yyyy", "[$-40C]dddd d mmmm yyyy", "[$-419]dddd",
                     "[$-419]dd.mm.yyyy", "[$-419]hh:mm",
                     "[$-419]d mmmm yyyy", "[$-415]d mmmm yyyy", "[$-415]mmmm", "[$-408]d mmmm yyyy",
                     "[$-403]d mmmm yyyy"])
    add([0.5, 0.75, 0.999988426, 0.0001, 1.5, 2.75, 45000.123456, 0.4374999, 0.9999999, 0.000011574, 1 / 3,
         -0.5, 0.04167, 10.0006], TIME)
    add([0, 1, 45000, 1462, 2957003, 2957004], ["yyyy-mm-dd", "dddd d mmmm yyyy"], system=1904)
    # Elapsed counts beside other tokens, and alone with negative values.
    add([3.14159, 0.085462962962963, 0], ['s:m" @ hour "[hh]', 's" secs and "[m]" mins"',
                                          '"It was "[h]" [yes, "h"] hours and "mm:ss', '[s]" [yes, "ss"] seconds"',
                                          "[h]:m:s.000"])
    add([-0.000324, -1.5, 1.5], ["[S]", "[ss]", "[m]", "[h]"])
    add([0.25, 1.5], ["h:mm", "[h]:mm"], system=1904)
    for builtin in list(range(1, 50)):
        if 23 <= builtin <= 36:
            continue
        add([1234.5678, -1234.5678, 0, 45000.75, 0.5], [builtin])
    excel_overrides()


def excel_overrides():
    quirk = {
        "yyyy-mm-dd": ["1900-01-00", "1900-01-01", "1900-02-28", "1900-02-29"],
        "dddd": ["Saturday", "Sunday", "Tuesday", "Wednesday"],
        "d mmmm yyyy": ["0 January 1900", "1 January 1900", "28 February 1900", "29 February 1900"],
        "m/d/yy": ["1/0/00", "1/1/00", "2/28/00", "2/29/00"],
    }
    for code, texts in quirk.items():
        for value, text in zip((0, 1, 59, 60), texts):
            excel(1900, float(value), code, text, QUIRK)
    for code in DATE:
        for value in (2958466, -1):
            excel(1900, float(value), code, "########", HASHES)
    for code in TIME:
        if not re.fullmatch(r"\[(h+|m+|s+)\]", code, re.IGNORECASE):  # a lone elapsed count keeps its sign
            excel(1900, -0.5, code, "########", HASHES)
    carry = "Excel rounds a fraction of a second and carries it on; LibreOffice stops at .9"
    for value, code, text in ((0.4374999, "mm:ss.0", "30:00.0"), (0.9999999, "mm:ss.0", "00:00.0"),
                              (0.000011574, "mm:ss.0", "00:01.0"), (0.000011574, "h:mm:ss.000", "0:00:01.000"),
                              (0.000011574, "hh:mm:ss.00", "00:00:01.00")):
        excel(1900, value, code, text, carry)
    for builtin in DATE_IDS + TIME_IDS:
        excel(1900, -1234.5678, builtin, "########", HASHES)
    for value in (1234.5, -1234.5):
        sign = "-" if value < 0 else ""
        for code, text in (("[$-419]#,##0.00", "1,234.50"), ("[$-407]#,##0.00", "1,234.50"),
                           ("[$-419]0.00E+00", "1.23E+03"), ("[$-419]General", "1234.5")):
            excel(1900, value, code, sign + text, LOCALE)
    # Sections with conditions: the sign a negative number shows where LibreOffice differs.
    for code, shown in (("[=0]?;0%", ["-50%"]), ("[=0]?;#,##0.00", ["-0.50"])):
        excel(1900, -0.5, code, shown[0], SIGN)
    for value in (-2, -1):
        excel(1900, float(value), "[>=1]0;0", str(value), SIGN)
    for code in ('[>=1000]#,##0,"K";0', '[=1]"one";0', '[>=1000000]0.0,,"M";[>=1000]0.0,"K";0', "[>=100]0;0"):
        for value in (-5, -2000):
            excel(1900, float(value), code, str(value), SIGN)
    for value in (-5, -2000):
        excel(1900, float(value), '[<-1]"lo"0;0', "lo%d" % -value, SIGN)
    for code, texts in (('[<-10]#" Wow"', ["11 Wow", "-10", "-9"]), ('[>-10]#" Big"', ["-11", "-10", None]),
                        ('[=-10]#" Wow"', ["-11", "10 Wow", "-9"]), ('[<=-10]#" Wow"', ["11 Wow", "10 Wow", "-9"]),
                        ("[<=-25]General;[>=25]General;General", ["-11", "-10", "-9"])):
        for value, text in zip((-11, -10, -9), texts):
            if text is not None:
                excel(1900, float(value), code, text, SIGN)
    builtin_quirk = {14: "1/0/1900", 15: "0-Jan-00", 16: "0-Jan", 17: "Jan-00", 22: "1/0/1900 0:00"}
    for builtin, text in builtin_quirk.items():
        excel(1900, 0.0, builtin, text, QUIRK)
        excel(1900, 0.5, builtin, text.replace("0:00", "12:00"), QUIRK)
    excel(1904, 2957004.0, "yyyy-mm-dd", "########", HASHES)
    excel(1904, 2957004.0, "dddd d mmmm yyyy", "########", HASHES)


def code_text(code):
    return "id:%d" % code if isinstance(code, int) else code


def rounds_by_truncation(code):
    """Time formats where LibreOffice cuts off below the second: time parts, no [h], no fractions."""
    if isinstance(code, int):
        return code in (18, 19, 20, 21, 22, 45)
    plain = re.sub(r'"[^"]*"|\\.|\[\$[^]]*\]', "", code).split(";")[0]
    return ("h" in plain.lower() or "s" in plain.lower()) and "[" not in plain and ".0" not in plain


def derived_overrides(row, lo, lo_half_second_later):
    """Excel's text where it follows from LibreOffice's by a documented difference."""
    system, value, code, _, note = row
    if note:
        return None
    if code == "General" and "E" in lo:
        text = lo.replace("E+0", "E+").replace("E-0", "E-") if len(lo.split("E")[1]) == 4 else lo
        return (text, EXPONENT) if text != lo else None
    if isinstance(code, str) and ("a/p" in code.lower() or "am/pm" in code.lower()):
        designator = "am/pm" if "am/pm" in code.lower() else "a/p"
        written = code[code.lower().index(designator):][:len(designator)]
        morning, afternoon = written.split("/")
        rounded = lo_half_second_later if rounds_by_truncation(code) else lo
        text = rounded
        for shown in (morning.upper(), afternoon.upper(), morning.lower(), afternoon.lower()):
            if text.endswith(" " + shown):
                is_pm = shown.lower() == afternoon.lower()
                text = text[:-len(shown)] + (afternoon if is_pm else morning)
                break
        if text == lo:
            return None
        return (text, AMPM if text != rounded else ROUNDING)
    if rounds_by_truncation(code) and lo_half_second_later != lo and value >= 0:
        return (lo_half_second_later, ROUNDING)
    return None


def export(path, rows, date1904):
    wb = xlsxwriter.Workbook(path, {"date_1904": date1904})
    ws = wb.add_worksheet("Sheet1")
    formats = {}
    for r, (_, value, code, _, _) in enumerate(rows):
        key = code if isinstance(code, int) else "s:" + code
        if key not in formats:
            formats[key] = wb.add_format({"num_format": code})
        ws.write_number(r, 0, value, formats[key])
    wb.close()


def render(rows, date1904, shift=0.0):
    with tempfile.TemporaryDirectory() as tmp:
        book = os.path.join(tmp, "formats.xlsx")
        export(book, [[r[0], r[1] + shift if r[1] >= 0 else r[1]] + r[2:] for r in rows], date1904)
        subprocess.run(["soffice", "-env:UserInstallation=file://" + tmp + "/profile", "--headless",
                        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false",
                        "--outdir", tmp, book], check=True, capture_output=True)
        with open(os.path.join(tmp, "formats.csv"), encoding="utf-8", newline="") as f:
            texts = [line[0] if line else "" for line in csv.reader(f)]
    texts += [""] * (len(rows) - len(texts))
    return texts


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def main():
    build_rows()
    out = os.path.join(HERE, "format_table.tsv")
    with open(out, "w", encoding="utf-8") as f:
        f.write("# Cell texts of numbers under number formats, made by make_format_table.py: xlsxwriter wrote each\n"
                "# value with its format, LibreOffice Calc (soffice --headless --convert-to csv, cells as shown,\n"
                "# en-US) rendered it. Columns: date system, value, format (id:N = built-in id N), LibreOffice's\n"
                "# text, expected text, note. The expected text is LibreOffice's unless the note gives Excel's\n"
                "# documented behaviour instead.\n")
        for system in (1900, 1904):
            rows = [r for r in ROWS if r[0] == system]
            later = render(rows, system == 1904, 0.5 / 86400)
            for row, lo, lo_later in zip(rows, render(rows, system == 1904), later):
                _, value, code, excel_text, note = row
                derived = derived_overrides(row, lo, lo_later)
                if derived:
                    excel_text, note = derived
                expected = excel_text if excel_text is not None else lo
                fields = (str(system), repr(value), code_text(code), lo, expected, note)
                f.write("\t".join(escape(x) for x in fields) + "\n")
    print("wrote", out, len(ROWS), "rows")


if __name__ == "__main__":
    sys.exit(main())
