#!/usr/bin/env python3
"""Writes the workbook of the Windows end-to-end test into this folder with xlsxwriter:

    /usr/bin/python3 tests/data/windows/make_fixtures.py

rows.xlsx: Sheet1 with an "ID" first column and two rows whose five typed cells hold ASCII, the
reserved key-sequence characters, accented letters, Greek, Cyrillic, CJK, emoji beyond U+FFFF and an
empty cell. Output is reproducible (a fixed document date).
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


def rows():
    wb = xlsxwriter.Workbook(os.path.join(HERE, "rows.xlsx"))
    wb.set_properties({"created": datetime.datetime(2024, 1, 1)})
    ws = wb.add_worksheet("Sheet1")
    for r, row in enumerate(ROWS):
        for c, value in enumerate(row):
            if value is not None:
                ws.write_string(r, c, value)
    wb.close()


if __name__ == "__main__":
    rows()
