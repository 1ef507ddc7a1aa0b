#!/usr/bin/env python3
"""Builds corpus_texts.tsv: the texts LibreOffice Calc shows in the compared sheet of every workbook of
the shared corpus (Sheet1, else the first sheet), for the CellText corpus test.

Dev-time only (needs libreoffice-calc, not needed by CI):
    /usr/bin/python3 tests/data/celltext/make_corpus_texts.py /work/shared/corpus
Each workbook is converted with soffice --headless --convert-to csv, cells saved as shown, en-US. The
sheet's leading empty rows and columns are dropped, so the first row is the header row; at most
MAX_ROWS rows and MAX_COLUMNS columns are kept. Workbooks LibreOffice cannot open are left out.
Format: "@<TAB>relative path<TAB>sheet name", then one line per row, cells separated by tabs, with
backslash, tab, newline and carriage return written as \\\\, \\t, \\n and \\r; a cell longer than
MAX_TEXT characters is written as \\? and not compared.
"""
import concurrent.futures
import csv
import html
import os
import re
import subprocess
import sys
import tempfile
import threading
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAX_ROWS = 60
MAX_COLUMNS = 30
MAX_TEXT = 2000  # longer cells (a shared-strings bomb holds megabytes) are written as \? and not compared
csv.field_size_limit(1 << 30)


def sheet_names(path):
    with zipfile.ZipFile(path) as z:
        xml = z.read("xl/workbook.xml").decode("utf-8", "replace")
    return [html.unescape(n) for n in re.findall(r"<(?:\w+:)?sheet\b[^>]*?\bname=\"([^\"]*)\"", xml)]


def compared_sheet(path):
    names = sheet_names(path)
    if not names:
        return None, None
    if "Sheet1" in names:
        return "Sheet1", names.index("Sheet1") + 1
    return names[0], 1


WORKER = threading.local()
WORKER_IDS = iter(range(1000))


def convert(path):
    # One LibreOffice profile per thread: two instances must never share one.
    if not hasattr(WORKER, "id"):
        WORKER.id = next(WORKER_IDS)
    worker = WORKER.id
    try:
        name, number = compared_sheet(path)
    except Exception:
        return None
    if name is None:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        options = "44,34,76,1,,1033,false,true,true,false,false,%d" % number
        try:
            subprocess.run(["soffice", "-env:UserInstallation=file:///tmp/celltext-lo-%d" % worker, "--headless",
                            "--convert-to", "csv:Text - txt - csv (StarCalc):" + options, "--outdir", tmp, path],
                           capture_output=True, timeout=90)
        except subprocess.TimeoutExpired:
            return None
        outputs = [f for f in os.listdir(tmp) if f.endswith(".csv")]
        if not outputs:
            return None
        with open(os.path.join(tmp, outputs[0]), encoding="utf-8", errors="replace", newline="") as f:
            rows = list(csv.reader(f))
    return name, trim(rows)


def trim(rows):
    while rows and not any(rows[0]):
        rows.pop(0)
    rows = rows[:MAX_ROWS]
    width = max((len(r) for r in rows), default=0)
    first = min((next(i for i, c in enumerate(r) if c) for r in rows if any(r)), default=0)
    out = []
    for r in rows:
        cells = (r + [""] * width)[first:first + MAX_COLUMNS]
        while cells and not cells[-1]:
            cells.pop()
        out.append(cells)
    while out and not out[-1]:
        out.pop()
    return out


def escape(text):
    if len(text) > MAX_TEXT:
        return "\\?"
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def main():
    corpus = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "/work/shared/corpus")
    books = sorted(os.path.relpath(os.path.join(d, f), corpus) for d, _, fs in os.walk(corpus) for f in fs
                   if f.endswith((".xlsx", ".xlsm")))
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        futures = {pool.submit(convert, os.path.join(corpus, b)): b for b in books}
        for future in concurrent.futures.as_completed(futures):
            results[futures[future]] = future.result()
    out = os.path.join(HERE, "corpus_texts.tsv")
    with open(out, "w", encoding="utf-8") as f:
        for book in books:
            if results[book] is None:
                continue
            name, rows = results[book]
            f.write("@\t%s\t%s\n" % (book, escape(name)))
            for row in rows:
                f.write("\t".join(escape(c) for c in row) + "\n")
    print("wrote", out, sum(1 for r in results.values() if r), "of", len(books), "workbooks")


if __name__ == "__main__":
    main()
