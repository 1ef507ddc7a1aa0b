#!/usr/bin/env python3
"""Writes contacts.xlsx, the workbook to try the tool on, with xlsxwriter (a real spreadsheet writer):

    /usr/bin/python3 samples/make_contacts.py

Sheet1 has "ID" as its first column, so the tool chooses it as key column at once and types the five
columns after it: Name, Address, Born, Member No, Note. "Born" holds real dates shown through the
format dd/mm/yyyy and "Member No" real numbers shown through 00000, so what is typed is what the
spreadsheet shows (14/03/1985, 00042), not the stored serial number or 42. The notes carry the
characters that key sequences reserve ({ } ( ) + % ^ ~), one name is written in Greek letters and one
row has no note. Output is reproducible (fixed document dates).
"""
import datetime
import os

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))

HEADER = ["ID", "Name", "Address", "Born", "Member No", "Note"]
# ID, name, address, date of birth, member number, note (None leaves the cell empty)
ROWS = [
    (1001, "Anna Whitfield", "12 Elm Street, Leeds LS1 4AB", (1985, 3, 14), 42, "Call after 5pm (not Mon)"),
    (1002, "Bruno Costa", "7 Harbour Road, Bristol BS1 5TT", (1990, 11, 2), 107, "10% off + free delivery"),
    (1003, "Chloé Martin", "3 rue des Lilas, 75011 Paris", (1988, 2, 29), 1234, "Voucher {SPRING} ~ 2^5 points"),
    (1004, "Ελένη Παπαδοπούλου", "Ermou 25, 105 63 Athens", (1979, 7, 1), 7, "Prefers email"),
    (1005, "Dmitri Novak", "Flat 4, 88 Mill Lane, York YO1 7HP", (2001, 1, 9), 3, None),
    (1006, "Fatima Okafor", "21 Queens Drive, Hull HU5 2QT", (1995, 5, 23), 560, "Invoice to head office"),
    (1007, "Gareth O'Neill", "9 Castle View, Cardiff CF10 1BH", (1968, 12, 31), 89, "Plan: Basic+"),
    (1008, "Hana Kowalska", "Long Row 15, Nottingham NG1 2DH", (1983, 8, 16), 4410, "Ask for Mr ~Jones"),
    (1009, "Ivan Petrović", "2 Dock Street, Dundee DD1 3DR", (1992, 4, 4), 15, "Pays 50% now (rest on delivery)"),
    (1010, "Jóhanna Sigurðardóttir", "40 King's Road, Brighton BN1 2NB", (1974, 10, 12), 2, "Newsletter: yes"),
    (1011, "Kofi Mensah", "11 Park Terrace, Glasgow G3 6BY", (1999, 6, 30), 999, "Code {A1} (x^2)"),
    (1012, "Lena Fischer", "5 Bridge Street, Chester CH1 1NW", (1986, 9, 5), 80001, "Last row"),
]


def main():
    wb = xlsxwriter.Workbook(os.path.join(HERE, "contacts.xlsx"))
    wb.set_properties({"title": "Sample contacts", "created": datetime.datetime(2024, 1, 1)})
    ws = wb.add_worksheet("Sheet1")
    bold = wb.add_format({"bold": True})
    date = wb.add_format({"num_format": "dd/mm/yyyy"})
    member = wb.add_format({"num_format": "00000"})
    ws.write_row(0, 0, HEADER, bold)
    for r, (key, name, address, born, number, note) in enumerate(ROWS, start=1):
        ws.write_number(r, 0, key)
        ws.write_string(r, 1, name)
        ws.write_string(r, 2, address)
        ws.write_datetime(r, 3, datetime.datetime(*born), date)
        ws.write_number(r, 4, number, member)
        if note is not None:
            ws.write_string(r, 5, note)
    for column, width in enumerate([8, 24, 36, 12, 12, 32]):
        ws.set_column(column, column, width)
    ws.freeze_panes(1, 0)
    wb.close()


if __name__ == "__main__":
    main()
