#!/usr/bin/env python3
"""Writes the cell-text bench workbook: Sheet1 with a header row and ROWS data rows of six columns in
the formats the bench measures (#,##0.00, yyyy-mm-dd, 00000, 0.00, General, truth values).
    python3 bench/celltext/make_bench_workbook.py OUT.xlsx [ROWS]    (100000 rows by default)
"""
import sys

import xlsxwriter


def main():
    path = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    wb = xlsxwriter.Workbook(path, {"constant_memory": True})
    ws = wb.add_worksheet("Sheet1")
    formats = [wb.add_format({"num_format": code}) for code in ("#,##0.00", "yyyy-mm-dd", "00000", "0.00")]
    ws.write_row(0, 0, ["Amount", "Date", "Zip", "Measure", "Count", "Flag"])
    for r in range(1, rows + 1):
        ws.write_number(r, 0, 17.5 + (r * 7919) % 1000003 / 100.0, formats[0])
        ws.write_number(r, 1, 38000 + (r * 31) % 7300, formats[1])
        ws.write_number(r, 2, (r * 97) % 100000, formats[2])
        ws.write_number(r, 3, r / 7.0, formats[3])
        ws.write_number(r, 4, r * 1.25 + 0.1)
        ws.write_boolean(r, 5, r % 2 == 0)
    wb.close()


if __name__ == "__main__":
    main()
