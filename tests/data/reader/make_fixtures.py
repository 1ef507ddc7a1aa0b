#!/usr/bin/env python3
"""Writes the reader's test workbooks into this folder. Run it with Debian's python3 and python3-xlsxwriter:

    /usr/bin/python3 tests/data/reader/make_fixtures.py

Workbooks named xw_*.xlsx are written by xlsxwriter, a real spreadsheet writer. The ones named hand_*.xlsx
are zip packages assembled here from literal XML, for what no writer produces on request: cells and rows
without references, prefixed elements, the strict namespaces, and hostile or broken files. Each hand_*
function says what it holds. Output is reproducible (fixed zip timestamps).
"""
import datetime
import io
import os
import zipfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED = datetime.datetime(2024, 1, 1)


def path(name):
    return os.path.join(HERE, name)


def workbook(name, **options):
    wb = xlsxwriter.Workbook(path(name), options)
    wb.set_properties({"created": FIXED})
    return wb


def xw_basic():
    """Sheet1 is the second tab; typed cells of every kind, an empty row, duplicate names."""
    wb = workbook("xw_basic.xlsx")
    other = wb.add_worksheet("Other")
    other.write_row(0, 0, ["Decoy", "ID"])
    other.write_row(1, 0, ["not Sheet1", 99])
    ws = wb.add_worksheet("Sheet1")
    money = wb.add_format({"num_format": "0.00"})
    day = wb.add_format({"num_format": "yyyy-mm-dd"})
    bold = wb.add_format({"bold": True})
    ws.write_row(0, 0, ["ID", "Name", "Amount", "When", "Flag", "Note", "Twice", "Error"])
    ws.write_number(1, 0, 1)
    ws.write_string(1, 1, "Anna")
    ws.write_number(1, 2, 12.5, money)
    ws.write_datetime(1, 3, datetime.datetime(2024, 3, 1), day)
    ws.write_boolean(1, 4, True)
    ws.write_string(1, 5, "tab\there")
    ws.write_formula(1, 6, "=C2*2", money, 25)
    ws.write_formula(1, 7, "=NA()", None, "#N/A")
    ws.write_number(2, 0, 2)
    ws.write_rich_string(2, 1, "Bold ", bold, "and", " plain")
    ws.write_number(2, 2, 0.1 + 0.2)
    ws.write_boolean(2, 4, False)
    ws.write_string(2, 5, "a\x01b_x0041_c\r\nd")
    ws.write_formula(2, 6, '="x"&"y"', None, "xy")
    # row 4 (index 3) stays empty: it is still a data row
    ws.write_number(4, 0, 4)
    ws.write_string(4, 1, "Zoë 😀 日本")
    ws.write_string(4, 5, "")  # an empty text is an empty cell
    ws.write_number(5, 0, 5)
    ws.write_string(5, 1, "Anna")
    ws.write_blank(7, 0, None, bold)  # formatted but empty: outside the used range
    wb.close()


def xw_date1904():
    wb = workbook("xw_date1904.xlsx", date_1904=True)
    ws = wb.add_worksheet("Sheet1")
    ws.write_row(0, 0, ["ID", "When"])
    ws.write_number(1, 0, 1)
    ws.write_datetime(1, 1, datetime.datetime(2024, 3, 1), wb.add_format({"num_format": "yyyy-mm-dd"}))
    wb.close()


def xw_header_only():
    wb = workbook("xw_header_only.xlsx")
    wb.add_worksheet("Sheet1").write_row(0, 0, ["ID", "Name"])
    wb.close()


def xw_empty_sheet1():
    wb = workbook("xw_empty_sheet1.xlsx")
    wb.add_worksheet("Data").write_row(0, 0, ["ID", "Name"])
    wb.add_worksheet("Sheet1")
    wb.close()


def xw_no_sheet1():
    wb = workbook("xw_no_sheet1.xlsx")
    wb.add_worksheet("Data").write_row(0, 0, ["ID"])
    wb.add_worksheet("sheet1").write_row(0, 0, ["ID"])
    wb.close()


def xw_shape():
    """The used range starts at B3 and grows left and right below it; one header cell is empty."""
    wb = workbook("xw_shape.xlsx")
    ws = wb.add_worksheet("Sheet1")
    ws.write_string("B3", "Key")
    ws.write_string("D3", "Value")
    ws.write_row("B4", ["k1", "x", 1])
    ws.write_string("B6", "k2")
    ws.write_string("A6", "left")
    ws.write_string("E7", "far")
    ws.write_blank("B9", None, wb.add_format({"bold": True}))
    wb.close()


def xw_inline():
    """constant_memory makes xlsxwriter write inline strings instead of shared ones."""
    wb = workbook("xw_inline.xlsx", constant_memory=True)
    ws = wb.add_worksheet("Sheet1")
    ws.write_row(0, 0, ["ID", "Text"])
    ws.write_row(1, 0, [1, "inline <one> & \"two\""])
    ws.write_row(2, 0, [2, "  spaced  "])
    wb.close()


def xw_keys():
    """Keys that repeat, and keys of several types, for the record query."""
    wb = workbook("xw_keys.xlsx")
    ws = wb.add_worksheet("Sheet1")
    ws.write_row(0, 0, ["Key", "Row", "A", "B", "C", "D"])
    keys = ["A", "B", "A", 7, "007", True, "A", None]
    for i, key in enumerate(keys):
        if key is None:
            ws.write_blank(i + 1, 0, None)
        elif isinstance(key, bool):
            ws.write_boolean(i + 1, 0, key)
        else:
            ws.write(i + 1, 0, key)
        ws.write_row(i + 1, 1, [i + 1, "a%d" % (i + 1), "b%d" % (i + 1), "c%d" % (i + 1), "d%d" % (i + 1)])
    wb.close()


# ---- hand-made packages -------------------------------------------------------------------------------

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
STRICT_MAIN = "http://purl.oclc.org/ooxml/spreadsheetml/main"
STRICT_RELS = "http://purl.oclc.org/ooxml/officeDocument/relationships"

CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/'
                 '2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Default '
                 'Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '</Types>')


def package(name, sheet, shared=None, workbook_xml=None, main=MAIN, rels=RELS, extra=None):
    """A minimal package: one sheet named Sheet1 at xl/worksheets/data.xml, optional shared strings."""
    if workbook_xml is None:
        workbook_xml = ('<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>'
                        '</sheets></workbook>' % (main, rels))
    wb_rels = ('<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/worksheet" '
               'Target="worksheets/data.xml"/>' % (PKG, rels))
    if shared is not None:
        wb_rels += '<Relationship Id="rId2" Type="%s/sharedStrings" Target="/xl/strings.xml"/>' % rels
    wb_rels += "</Relationships>"
    root_rels = ('<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                 'Target="xl/workbook.xml"/></Relationships>' % (PKG, rels))
    parts = {"[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": root_rels, "xl/workbook.xml": workbook_xml,
             "xl/_rels/workbook.xml.rels": wb_rels, "xl/worksheets/data.xml": sheet}
    if shared is not None:
        parts["xl/strings.xml"] = shared
    parts.update(extra or {})
    write_zip(path(name), parts)


def write_zip(target, parts):
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
        for part, data in parts.items():
            info = zipfile.ZipInfo(part, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data if isinstance(data, bytes) else data.encode("utf-8"))


def sheet_xml(rows, main=MAIN):
    return '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (main, rows)


def hand_no_refs():
    """Rows and cells without r, a prefixed namespace, comments, CDATA, entities, a PI and line ends, and
    the oddities of some generators: a row split over two elements, a reference without column letters."""
    rows = ('<x:row><x:c t="inlineStr"><x:is><x:t>ID</x:t></x:is></x:c><x:c t="inlineStr"><x:is><x:t>Text</x:t>'
            '</x:is></x:c></x:row>'
            '<!-- a comment --><x:row><x:c><x:v>1</x:v></x:c><x:c t="inlineStr"><x:is><x:t><![CDATA[a<b>&c]]>'
            '</x:t></x:is></x:c></x:row>'
            '<?some instruction?><x:row r="4"><x:c r="B4" t="str"><x:v>&#x41;&amp;&#66;&lt;\r\nz</x:v></x:c>'
            '<x:c><x:v> 3 </x:v></x:c></x:row>'
            # row 4 again, continued in a second element; a bare-number reference keeps the cell in place
            '<x:row r="4"><x:c r="9"><x:v>5</x:v></x:c></x:row>')
    sheet = ('<?xml version="1.0" encoding="UTF-8"?><x:worksheet xmlns:x="%s"><x:sheetData>%s</x:sheetData>'
             '</x:worksheet>' % (MAIN, rows))
    package("hand_no_refs.xlsx", sheet)


def hand_strict():
    """ISO/IEC 29500 strict namespaces and relationship types, the 1904 date system, an ISO date cell."""
    workbook_xml = ('<workbook xmlns="%s" xmlns:r="%s"><workbookPr date1904="true"/><sheets>'
                    '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>' % (STRICT_MAIN, STRICT_RELS))
    rows = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
            '<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="d"><v>2024-03-01</v></c></row>')
    shared = ('<sst xmlns="%s"><si><t>ID</t></si><si><r><t>Wh</t></r><r><t>en</t></r>'
              '<rPh sb="0" eb="1"><t>PHONETIC</t></rPh></si></sst>' % STRICT_MAIN)
    package("hand_strict.xlsx", sheet_xml(rows, STRICT_MAIN), shared, workbook_xml, STRICT_MAIN, STRICT_RELS)


def hand_billion_laughs():
    """A sheet that declares nested entities (the billion laughs): refused before any expansion."""
    sheet = ('<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">'
             '<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;">]>'
             + sheet_xml('<row r="1"><c r="A1" t="inlineStr"><is><t>&lol3;</t></is></c></row>'))
    package("hand_billion_laughs.xlsx", sheet)


def hand_external_entity():
    """workbook.xml with an external entity naming a local file: refused, the file is never read."""
    workbook_xml = ('<?xml version="1.0"?><!DOCTYPE w [<!ENTITY x SYSTEM "file:///etc/passwd">]>'
                    '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="&x;" sheetId="1" r:id="rId1"/>'
                    '</sheets></workbook>' % (MAIN, RELS))
    package("hand_external_entity.xlsx", sheet_xml(""), None, workbook_xml)


def hand_shared_out_of_range():
    rows = '<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="s"><v>7</v></c></row>'
    package("hand_shared_out_of_range.xlsx", sheet_xml(rows), '<sst xmlns="%s"><si><t>ID</t></si></sst>' % MAIN)


def hand_bad_utf8():
    rows = '<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="s"><v>1</v></c></row>'
    shared = ('<sst xmlns="%s"><si><t>ID</t></si><si><t>bad \xff\xfe bytes</t></si></sst>' % MAIN).encode("latin-1")
    package("hand_bad_utf8.xlsx", sheet_xml(rows), shared)


def hand_rows_out_of_order():
    rows = ('<row r="2"><c r="A2" t="inlineStr"><is><t>ID</t></is></c></row>'
            '<row r="1"><c r="A1"><v>1</v></c></row>')
    package("hand_rows_out_of_order.xlsx", sheet_xml(rows))


HEADER_ROW = '<row r="1"><c r="A1" t="inlineStr"><is><t>ID</t></is></c></row>'


def hand_not_nested():
    """Parts whose elements do not nest, each read to the end by a careless reader: a row that ends inside
    its cell, a value closed by its cell's end tag, a sheet whose root element is never closed, and a shared
    string whose text runs on into the next item."""
    package("hand_not_nested.xlsx", sheet_xml(HEADER_ROW + '<row r="2"><c r="A2"><v>1</v></row>'))
    package("hand_value_not_closed.xlsx", sheet_xml(HEADER_ROW + '<row r="2"><c r="A2"><v>1</c></row>'))
    package("hand_root_not_closed.xlsx",
            '<worksheet xmlns="%s"><sheetData>%s<row r="2"><c r="A2"><v>1</v></c></row></sheetData>'
            % (MAIN, HEADER_ROW))
    rows = '<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="s"><v>1</v></c></row>'
    package("hand_shared_not_nested.xlsx", sheet_xml(rows),
            '<sst xmlns="%s"><si><t>ID</si><si><t>x</t></si></sst>' % MAIN)


def hand_sheet_kinds():
    """Sheet1 beside a tab of every other kind: chart, dialog, Excel 4 macro (plain and international), and
    one of a type no writer uses."""
    ms = "http://schemas.microsoft.com/office/2006/relationships"
    tabs = [("Sheet1", RELS + "/worksheet", "worksheets/sheet1.xml"),
            ("Chart1", RELS + "/chartsheet", "chartsheets/sheet1.xml"),
            ("Dialog1", RELS + "/dialogsheet", "dialogsheets/sheet1.xml"),
            ("Macro1", ms + "/xlMacrosheet", "macrosheets/sheet1.xml"),
            ("Macro2", ms + "/xlIntlMacrosheet", "macrosheets/intlsheet1.xml"),
            ("Odd1", "urn:example:sheet", "odd/sheet1.xml")]
    sheets = "".join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (name, i + 1, i + 1)
                     for i, (name, _, _) in enumerate(tabs))
    wb_rels = "".join('<Relationship Id="rId%d" Type="%s" Target="%s"/>' % (i + 1, kind, target)
                      for i, (_, kind, target) in enumerate(tabs))
    parts = {"[Content_Types].xml": CONTENT_TYPES,
             "_rels/.rels": ('<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                             'Target="xl/workbook.xml"/></Relationships>' % (PKG, RELS)),
             "xl/workbook.xml": ('<workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets></workbook>'
                                 % (MAIN, RELS, sheets)),
             "xl/_rels/workbook.xml.rels": '<Relationships xmlns="%s">%s</Relationships>' % (PKG, wb_rels)}
    for _, _, target in tabs:
        parts["xl/" + target] = sheet_xml(HEADER_ROW + '<row r="2"><c r="A2"><v>1</v></c></row>')
    write_zip(path("hand_sheet_kinds.xlsx"), parts)


def hand_zip_bomb():
    """A sheet that inflates to 64 MiB of one repeated row from a few hundred kB: a small bomb. The tests
    lower the reader's limits to show it is refused while inflating."""
    row = '<row><c><v>1</v></c></row>'
    body = row * ((64 << 20) // len(row))
    package("hand_zip_bomb.xlsx", sheet_xml('<row><c t="inlineStr"><is><t>ID</t></is></c></row>' + body))


def hand_lying_bomb():
    """hand_zip_bomb.xlsx with its sheet's inflated size given as 1000 bytes in both zip headers, so only
    the count kept while inflating can stop it."""
    import struct
    with open(path("hand_zip_bomb.xlsx"), "rb") as f:
        data = bytearray(f.read())
    at = 0
    while True:
        at = data.find(b"PK\x01\x02", at)
        if at < 0:
            break
        length = struct.unpack_from("<H", data, at + 28)[0]
        if bytes(data[at + 46:at + 46 + length]) == b"xl/worksheets/data.xml":
            struct.pack_into("<I", data, at + 24, 1000)
            local = struct.unpack_from("<I", data, at + 42)[0]
            struct.pack_into("<I", data, local + 22, 1000)
        at += 4
    with open(path("hand_lying_bomb.xlsx"), "wb") as f:
        f.write(data)


def col_name(index):
    name = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        name = chr(65 + rest) + name
    return name


def hand_sparse():
    """2000 cells scattered over a million rows and all 16384 columns: kept memory must follow the cells."""
    rows = '<row r="1"><c r="A1" t="inlineStr"><is><t>ID</t></is></c></row>'
    for k in range(1, 2001):
        row = 1 + k * 500
        rows += '<row r="%d"><c r="%s%d"><v>%d</v></c></row>' % (row, col_name(k * 8 % 16384), row, k)
    package("hand_sparse.xlsx", sheet_xml(rows))


def hand_long_token():
    """One text of 20 MiB, longer than any tag or text the scanner holds (16 MiB): refused, not buffered."""
    text = "x" * (20 << 20)
    package("hand_long_token.xlsx",
            sheet_xml('<row><c t="inlineStr"><is><t>ID</t></is></c></row><row><c t="inlineStr"><is><t>%s</t></is>'
                      '</c></row>' % text))


def damaged_copies():
    """hand_truncated.xlsx: the first 60 % of xw_basic.xlsx. legacy.xls: an OLE compound-file header, as
    .xls and password-protected workbooks begin. not_a_workbook.xlsx: plain text."""
    with open(path("xw_basic.xlsx"), "rb") as f:
        data = f.read()
    with open(path("hand_truncated.xlsx"), "wb") as f:
        f.write(data[: len(data) * 6 // 10])
    with open(path("legacy.xls"), "wb") as f:
        f.write(bytes.fromhex("D0CF11E0A1B11AE1") + bytes(504))
    with open(path("not_a_workbook.xlsx"), "wb") as f:
        f.write(b"ID,Name\n1,Anna\n")


if __name__ == "__main__":
    for make in [xw_basic, xw_date1904, xw_header_only, xw_empty_sheet1, xw_no_sheet1, xw_shape, xw_inline,
                 xw_keys, hand_no_refs, hand_strict, hand_billion_laughs, hand_external_entity,
                 hand_shared_out_of_range, hand_bad_utf8, hand_rows_out_of_order, hand_zip_bomb, hand_lying_bomb,
                 hand_sparse, hand_long_token, hand_not_nested, hand_sheet_kinds,
                 damaged_copies]:
        make()
