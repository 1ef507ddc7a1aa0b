#!/usr/bin/env python3
"""Writes the workbook of the Windows end-to-end test into this folder with xlsxwriter:

    /usr/bin/python3 tests/data/windows/make_fixtures.py

rows.xlsx: Sheet1 with an "ID" first column and two rows whose five typed cells hold ASCII, the
reserved key-sequence characters, accented letters, Greek, Cyrillic, CJK, emoji beyond U+FFFF and an
empty cell.
long_rows.xlsx: one row of five cells of 300 characters each, those scripts mixed, for the typing-speed
figure. Output is reproducible (a fixed document date).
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
    wb = xlsxwriter.Workbook(os.path.join(HERE, name))
    wb.set_properties({"created": datetime.datetime(2024, 1, 1)})
    ws = wb.add_worksheet("Sheet1")
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if value is not None:
                ws.write_string(r, c, value)
    wb.close()


def long_cell(n):
    text = (MIXED * (300 // len(MIXED) + 1))[:300]
    return "%d:" % n + text[2:]


if __name__ == "__main__":
    write("rows.xlsx", ROWS)
    write("long_rows.xlsx", [["ID", "A", "B", "C", "D", "E"], ["L1"] + [long_cell(n) for n in range(1, 6)]])
