#!/usr/bin/env python3
"""Compares quenlo-sheet's cell texts under several locales with LibreOffice Calc's, on the shared corpus,
and prints the agreement and each class of difference. Not part of CI: a run takes a few minutes.

    tools/install-deps.sh --oracle
    /usr/bin/python3 tools/celltext-oracle.py [--sheet build/testing/tools/quenlo-sheet/quenlo-sheet]
        [--corpus ../shared/corpus] [--locales en_US,de_DE,fr_FR,de_CH,fr_CH] [--workers 4] [--examples 3]

LibreOffice converts each workbook's compared sheet (Sheet1, else the first) to CSV, cells as shown, with
LC_ALL set to the locale; quenlo-sheet --locale prints the same sheet. The data rows of the range the
corpus test compares (corpus_texts.tsv: the first 60 rows and 30 columns) are compared cell by cell.
Cells that differ under en_US as well are counted apart: they are the corpus test's known exceptions,
not effects of the locale.
"""
import argparse
import collections
import csv
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "data", "celltext"))
import make_corpus_texts as corpus  # noqa: E402  (trim, compared_sheet, MAX_ROWS, MAX_COLUMNS)

csv.field_size_limit(1 << 30)
BATCH = 40
MAX_INFLATED = 64 << 20
LEAD_COLUMNS = 256  # leading empty columns the trim may drop, plus the compared ones


def lo_convert(batch, locale, _worker, outdir):
    """Converts workbooks sharing one sheet number in one LibreOffice run."""
    number = batch[0][1]
    options = "44,34,76,1,,0,false,true,true,false,false,%d" % number
    env = dict(os.environ, LC_ALL=locale + ".UTF-8", LANG=locale + ".UTF-8")
    env.pop("LANGUAGE", None)
    with tempfile.TemporaryDirectory() as tmp:
        profile = "file://%s/profile" % tmp
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                        "csv:Text - txt - csv (StarCalc):" + options, "--outdir", outdir] + [p for p, _, _ in batch],
                       env=env, capture_output=True, timeout=900)


def lo_rows(path, sheet, outdir):
    base = os.path.splitext(os.path.basename(path))[0]
    for name in (base + "-" + sheet + ".csv", base + ".csv"):
        full = os.path.join(outdir, name)
        if os.path.exists(full):
            with open(full, encoding="utf-8", errors="replace", newline="") as f:
                # Only the compared range: some sheets of the corpus are bombs of rows or megabyte cells.
                rows = []
                for row in csv.reader(f):
                    if any(row) or rows:
                        rows.append([c[:corpus.MAX_TEXT + 1] for c in row[:LEAD_COLUMNS]])
                    if len(rows) >= corpus.MAX_ROWS:
                        break
                return corpus.trim(rows)
    return None


def unescape(cell):
    out, i = [], 0
    while i < len(cell):
        c = cell[i]
        if c == "\\" and i + 1 < len(cell):
            i += 1
            out.append({"t": "\t", "n": "\n", "r": "\r"}.get(cell[i], cell[i]))
        else:
            out.append(c)
        i += 1
    return "".join(out)


def our_rows(sheet_tool, path, sheet, locale):
    """The first rows quenlo-sheet prints; it is stopped once they are read."""
    with subprocess.Popen([sheet_tool, path, "--sheet", sheet, "--locale", locale], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL) as run:
        rows = []
        for line in run.stdout:
            cells = line.decode("utf-8", "replace").rstrip("\n").split("\t")[:corpus.MAX_COLUMNS]
            rows.append([unescape(c[:2 * corpus.MAX_TEXT]) for c in cells])
            if len(rows) >= corpus.MAX_ROWS:
                run.kill()
                return rows
        return rows if run.wait() == 0 else None


def inflates_small(path):
    """Leaves out the bombs of the corpus, whose CSV LibreOffice would write for gigabytes."""
    import zipfile
    try:
        with zipfile.ZipFile(path) as z:
            return sum(i.file_size for i in z.infolist()) < MAX_INFLATED
    except Exception:
        return False


def books(corpus_dir):
    found = []
    for d, _, files in os.walk(corpus_dir):
        for f in files:
            if f.endswith((".xlsx", ".xlsm")):
                path = os.path.join(d, f)
                if not inflates_small(path):
                    continue
                try:
                    sheet, number = corpus.compared_sheet(path)
                except Exception:
                    continue
                if sheet is not None:
                    found.append((path, number, sheet))
    return sorted(found)


def batches(found):
    """Groups of one sheet number whose file names are unique, so that their CSV files do not collide."""
    groups = collections.defaultdict(list)
    for book in found:
        groups[book[1]].append(book)
    out = []
    for group in groups.values():
        current, names = [], set()
        for book in group:
            name = os.path.basename(book[0])
            if len(current) == BATCH or name in names:
                out.append(current)
                current, names = [], set()
            current.append(book)
            names.add(name)
        if current:
            out.append(current)
    return out


def convert_batch(batch, locale, outdir):
    """LibreOffice's rows of a batch; its CSV files are deleted at once."""
    os.makedirs(outdir, exist_ok=True)
    try:
        lo_convert(batch, locale, 0, outdir)
        return {path: lo_rows(path, sheet, outdir) for path, _, sheet in batch}
    finally:
        shutil.rmtree(outdir, ignore_errors=True)


def render_all(found, locale, sheet_tool, workers, workdir):
    jobs = batches(found)
    with ThreadPoolExecutor(max_workers=workers) as pool:
        theirs = {}
        for rows in pool.map(lambda job: convert_batch(job[1], locale, os.path.join(workdir, locale, str(job[0]))),
                             enumerate(jobs)):
            theirs.update(rows)
        ours = dict(zip([b[0] for b in found],
                        pool.map(lambda b: our_rows(sheet_tool, b[0], b[2], locale), found)))
    return theirs, ours


def cell(rows, r, c):
    return rows[r][c] if r < len(rows) and c < len(rows[r]) else ""


MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "Mon", "Tue", "Wed",
          "Thu", "Fri", "Sat", "Sun")
NBSP, NNBSP, RSQUO = "\u00a0", "\u202f", "\u2019"


def classify(ours, theirs, locale):
    if ours.replace(NNBSP, NBSP) == theirs:
        return "group separator: the system's narrow no-break space (U+202F), LibreOffice a no-break space (U+00A0)"
    if ours.replace(RSQUO, "'") == theirs:
        return "group separator: the system's \u2019 (U+2019), LibreOffice an ASCII apostrophe"
    if ours.replace("%", " %") == theirs or ours.replace("%", NBSP + "%") == theirs:
        return "built-in percent (id 9, 10): LibreOffice puts its own locale format (\"0 %\"), Excel keeps 0%"
    if ours in ("TRUE", "FALSE", "WAHR", "FALSCH", "VRAI", "FAUX") or theirs in ("TRUE", "FALSE", "WAHR", "FALSCH",
                                                                                  "VRAI", "FAUX"):
        return "truth value: %s here, %s in LibreOffice" % (ours, theirs)
    if any(s in theirs for s in ("SFr.", "CHF", "€", "$")) or any(s in ours for s in ("SFr.", "CHF", "€", "$")):
        return "currency: symbol or its place"
    if "/" in ours and any(ours.replace("/", sep) == theirs for sep in ".-"):
        return "date separator: a / of a date code stays here, LibreOffice shows the locale's"
    if ":" in ours and ours.replace(":", ".") == theirs:
        return "time separator: a : of a time code stays here, LibreOffice shows the locale's"
    if any(m in ours for m in MONTHS) and not any(m in theirs for m in MONTHS):
        return "month or day names: English here (no locale tag in the code), LibreOffice the locale's"
    if ours.replace(",", "").replace(".", "") == theirs.replace(",", "").replace(".", "").replace(" ", ""):
        return "separators placed differently"
    return "other"


def compare(found, theirs, ours, baseline, locale, examples):
    total = agree = known = 0
    classes = collections.Counter()
    shown = collections.defaultdict(list)
    for path, _, _ in found:
        t, o = theirs.get(path), ours.get(path)
        if t is None or o is None:
            continue
        bt, bo = baseline
        bt, bo = bt.get(path), bo.get(path)
        for r in range(1, min(len(t), corpus.MAX_ROWS)):
            for c in range(min(max(len(t[r]), len(o[r]) if r < len(o) else 0), corpus.MAX_COLUMNS)):
                mine, lo = cell(o, r, c), cell(t, r, c)
                if not mine and not lo:
                    continue
                total += 1
                if mine == lo:
                    agree += 1
                    continue
                if locale != "en_US" and bt is not None and bo is not None and cell(bo, r, c) != cell(bt, r, c):
                    known += 1
                    continue
                kind = classify(mine, lo, locale)
                classes[kind] += 1
                if len(shown[kind]) < examples:
                    shown[kind].append("%s r%d c%d: [%s] vs LibreOffice [%s]" % (
                        os.path.relpath(path, os.path.dirname(os.path.dirname(path))), r + 1, c + 1, mine, lo))
    return total, agree, known, classes, shown


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sheet", default=os.path.join(ROOT, "build/testing/tools/quenlo-sheet/quenlo-sheet"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    parser.add_argument("--locales", default="en_US,de_DE,fr_FR,de_CH,fr_CH")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--examples", type=int, default=3)
    args = parser.parse_args()
    found = books(os.path.abspath(args.corpus))
    locales = args.locales.split(",")
    if "en_US" not in locales:
        locales.insert(0, "en_US")
    with tempfile.TemporaryDirectory() as workdir:
        results = {l: render_all(found, l, args.sheet, args.workers, workdir) for l in locales}
    baseline = results["en_US"]
    print("%d workbooks; non-empty data cells of the compared range, quenlo-sheet --locale against LibreOffice "
          "Calc under LC_ALL" % len(found))
    for locale in locales:
        theirs, ours = results[locale]
        total, agree, known, classes, shown = compare(found, theirs, ours, baseline, locale, args.examples)
        print("\n%s: %d cells, %d agree (%.2f%%), %d differ as under en_US too (the corpus test's exceptions)" % (
            locale, total, agree, 100.0 * agree / max(total, 1), known))
        for kind, count in classes.most_common():
            print("  %6d  %s" % (count, kind))
            for example in shown[kind]:
                print("            " + example)


if __name__ == "__main__":
    main()
