#!/usr/bin/env python3
"""Writes the workflow's test workbooks into this folder with xlsxwriter, a real spreadsheet writer:

    /usr/bin/python3 tests/data/app/make_fixtures.py

Each function says what its workbook holds. Output is reproducible (fixed document dates).
"""
import datetime
import os

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED = datetime.datetime(2024, 1, 1)


def workbook(name):
    wb = xlsxwriter.Workbook(os.path.join(HERE, name))
    wb.set_properties({"created": FIXED})
    return wb


def sheet(name, rows, before=None):
    """Sheet1 with the given rows (the first is the header); None leaves a cell empty."""
    wb = workbook(name)
    if before:
        wb.add_worksheet(before).write_row(0, 0, ["Decoy", "ID"])
    ws = wb.add_worksheet("Sheet1")
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if value is not None:
                ws.write(r, c, value)
    return wb, ws


def id_first():
    """First column "ID", six columns; the key 102 appears twice, in rows 2 and 4."""
    wb, _ = sheet("id_first.xlsx", [
        ["ID", "Name", "Street", "Town", "Phone", "Email"],
        [101, "Anna", "Elm Street 1", "Leeds", "0113 496 0000", "anna@example.org"],
        [102, "Bruno", "Oak Road 2", "York", "01904 123456", "bruno@example.org"],
        [103, "Chloé", "Ash Lane 3", "Hull", "01482 654321", "chloe@example.org"],
        [102, "Dmitri", "Yew Close 4", "Ripon", "01765 111222", "dmitri@example.org"],
    ], before="Other")
    wb.close()


def no_id():
    """First column "Name"; an "ID" column stands last, so choosing it as key skips the first column."""
    wb, _ = sheet("no_id.xlsx", [
        ["Name", "Town", "Phone", "Email", "Note", "ID"],
        ["Anna", "Leeds", "0113 496 0000", "anna@example.org", "first", "A1"],
        ["Bruno", "York", "01904 123456", "bruno@example.org", "second", "B2"],
        ["Chloé", "Hull", "01482 654321", "chloe@example.org", "third", "C3"],
    ])
    wb.close()


def lower_id():
    """First column "Id": only "ID" in capitals counts, so nothing is chosen at once."""
    wb, _ = sheet("lower_id.xlsx", [
        ["Id", "Name", "Town", "Phone", "Email", "Note"],
        ["x1", "Anna", "Leeds", "0113", "a@example.org", "n1"],
        ["x2", "Bruno", "York", "0190", "b@example.org", "n2"],
    ])
    wb.close()


def reserved():
    """Reserved key-sequence characters, empty cells, a zip code shown with leading zeros, a date, an
    empty key cell and a character outside the Basic Multilingual Plane."""
    wb = workbook("reserved.xlsx")
    ws = wb.add_worksheet("Sheet1")
    zip_code = wb.add_format({"num_format": "00000"})
    day = wb.add_format({"num_format": "yyyy-mm-dd"})
    ws.write_row(0, 0, ["ID", "Braces", "Maths", "Empty", "Zip", "When"])
    ws.write_row(1, 0, ["R1", "{a}(b)", "50% + 2^3 ~ 1", None])
    ws.write_number(1, 4, 42, zip_code)
    ws.write_datetime(1, 5, datetime.datetime(2024, 3, 1), day)
    # row 3: an empty key and empty cells between filled ones
    ws.write_row(2, 1, ["{TAB}", None, None])
    ws.write_number(2, 4, 7, zip_code)
    ws.write_string(2, 5, "Zoë 😀")
    ws.write_row(3, 0, ["R3", "[x] C:\\Data", "a+b", "", "", "end"])
    wb.close()


def amounts():
    """Numbers, a truth value and a built-in short date, which a spreadsheet shows with the user's
    regional settings; the key is text, so it reads the same under every locale."""
    wb = workbook("amounts.xlsx")
    ws = wb.add_worksheet("Sheet1")
    ws.write_row(0, 0, ["ID", "Amount", "Share", "Rate", "Active", "Born"])
    ws.write_string(1, 0, "A1")
    ws.write_number(1, 1, 1234.5, wb.add_format({"num_format": "#,##0.00"}))
    ws.write_number(1, 2, 0.125, wb.add_format({"num_format": "0.0%"}))
    ws.write_number(1, 3, 2.5)
    ws.write_boolean(1, 4, True)
    ws.write_datetime(1, 5, datetime.datetime(2023, 3, 15), wb.add_format({"num_format": 14}))
    wb.close()


def narrow():
    """Four columns only: too few for the five typed cells."""
    wb, _ = sheet("narrow.xlsx", [
        ["Key", "A", "B", "C"],
        ["k1", "a1", "b1", "c1"],
    ])
    wb.close()


def header_only():
    """Sheet1 has its header row and no data row."""
    wb, _ = sheet("header_only.xlsx", [["ID", "Name", "Town", "Phone", "Email", "Note"]])
    wb.close()


def no_sheet1():
    """No worksheet named Sheet1."""
    wb = workbook("no_sheet1.xlsx")
    wb.add_worksheet("Data").write_row(0, 0, ["ID", "Name"])
    wb.close()


if __name__ == "__main__":
    header_only()
    no_sheet1()
    id_first()
    no_id()
    lower_id()
    reserved()
    amounts()
    narrow()
