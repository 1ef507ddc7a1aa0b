#!/usr/bin/env python3
"""Writes the workbook of the Windows end-to-end test into this folder with xlsxwriter:

    /usr/bin/python3 tests/data/windows/make_fixtures.py

rows.xlsx: Sheet1 with an "ID" first column and two rows whose five typed cells hold ASCII, the
reserved key-sequence characters, accented letters, Greek, Cyrillic, CJK, emoji beyond U+FFFF and an
empty cell.
long_rows.xlsx: one row of five cells of 300 characters each, those scripts mixed, for the typing-speed
figure.
repeat.xlsx: three rows keyed by number, for the repeated start: dates, leading zeros, thousands,
percentages and currency under number formats (so that every read formats numbers), and a cell of some
2,000 characters. Output is reproducible (a fixed document date).
"""
import datetime
import os

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))

ROWS = [
    ["ID", "Name", "Keys", "Accents", "Greek", "Cyrillic"],
    ["W1", "Plain ASCII 42", "{+}^%~()[] {TAB}", "Zoë Ångström, ça", "Ελληνικά γράμματα", "Кириллица ёЖ"],
    ["W2", "東京都 漢字", "😀 🎉 a𝄞b", None, "naïve ¿qué?", "end"],
]


MIXED = "Plain 42 {+}^%~ Zoë Ελλάδα Кирилл 東京 😀 "


def write(name, rows):
    """Cells are text, None (empty), a number or a (number or date, format code) pair."""
    wb = xlsxwriter.Workbook(os.path.join(HERE, name))
    wb.set_properties({"created": datetime.datetime(2024, 1, 1)})
    ws = wb.add_worksheet("Sheet1")
    formats = {}
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if isinstance(value, tuple):
                value, code = value
                fmt = formats.setdefault(code, wb.add_format({"num_format": code}))
                if isinstance(value, datetime.date):
                    ws.write_datetime(r, c, datetime.datetime.combine(value, datetime.time()), fmt)
                else:
                    ws.write_number(r, c, value, fmt)
            elif isinstance(value, (int, float)):
                ws.write_number(r, c, value)
            elif value is not None:
                ws.write_string(r, c, value)
    wb.close()


def long_cell(n):
    text = (MIXED * (300 // len(MIXED) + 1))[:300]
    return "%d:" % n + text[2:]


REPEAT = [
    ["ID", "Name", "Born", "Member No", "Amount", "Note"],
    [1001, "Chloé Martin", (datetime.date(1988, 2, 29), "dd/mm/yyyy"), (1234, "00000"),
     (1234567.891, "#,##0.00"), "Voucher {SPRING} ~ 2^5"],
    [1002, "Ελένη Παππά", (datetime.date(2001, 12, 31), "d mmmm yyyy"), (42, "00000"), (-0.125, "0.0%"),
     ("Long " + MIXED * 60)[:2000]],
    [1003, "東京 😀", (datetime.date(1970, 1, 1), "yyyy-mm-dd"), (7, "000"), (3.5, "$#,##0.00"), "end"],
]

if __name__ == "__main__":
    write("rows.xlsx", ROWS)
    write("long_rows.xlsx", [["ID", "A", "B", "C", "D", "E"], ["L1"] + [long_cell(n) for n in range(1, 6)]])
    write("repeat.xlsx", REPEAT)
