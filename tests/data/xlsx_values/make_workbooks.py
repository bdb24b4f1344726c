#!/usr/bin/python3
"""Writes the workbooks of the cell-value tests with the programs that write such cells, and
what LibreOffice Calc reads from them. Run with Debian's python3 (python3-openpyxl,
python3-xlsxwriter and libreoffice-calc-nogui, all in scripts/install-deps) from this folder.

- formulas_openpyxl.xlsx (openpyxl): formulas without a stored result, as openpyxl writes
  every formula, among numbers, texts and truth values; and numbers at the ends of the range of
  a double, which openpyxl writes with 16 digits ("1.797693134862316e+308").
- escapes_xlsxwriter.xlsx (shared texts) and escapes_xlsxwriter_inline.xlsx (inline texts, as
  xlsxwriter writes them in its constant-memory mode): texts that xlsxwriter escapes as
  _xHHHH_; escapes_libreoffice.xlsx: formulas with text results, computed and saved by
  LibreOffice, which escapes the stored results ("esc_x001b_ape").
- escapes.json: "written", the texts given to xlsxwriter; "libreoffice", LibreOffice's reading
  of each xlsxwriter workbook; "formulas", the results of the formulas of
  escapes_libreoffice.xlsx. LibreOffice and openpyxl read those stored results undecoded.
- dates_openpyxl.xlsx (openpyxl with ISO dates): date cells stored as ISO 8601 texts, one
  sheet for each way LibreOffice reads them; dates_libreoffice.json: LibreOffice's reading
  (its serial numbers, or the text where it reads no date).
"""
import csv
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from xml.etree import ElementTree

import openpyxl
import xlsxwriter

DBL_MAX = sys.float_info.max

# Sheet "Formulas": openpyxl writes each formula as <f>...</f><v></v>.
FORMULAS = [
    ["Alt (m)", "Mach", "Thrust (N)", "Note"],
    [0, 0.5, 1000.5, "ok"],
    [1000, "=B2+0.1", 980.25, '="a"&"b"'],
    ["=A3+1000", 0.7, "=SUM(C2:C3)", True],
    [3000, 0.8, 950, "=C4>1"],
]
# Sheet "Extremes": rows x, y, z; y at the ends of the range of a double.
EXTREMES = [
    ["X", "Y", "Z"],
    [1, DBL_MAX, 1],
    [2, 5e-324, 2],
    [3, -DBL_MAX, 3],
    [4, 2.2250738585072014e-308, 4],
    [5, "=A6*2", 5],
    [6, 1.7976931348623157e+307, 6],
]

# Texts that xlsxwriter escapes (control characters, U+FFFE, U+FFFF, and a literal escape,
# whose "_" it escapes as _x005F_) and texts it writes as they are.
TEXTS = [
    "carriage\rreturn",
    "esc\x1bape",
    "literal _x0041_",
    "literal _x005F_ and _x004a_",
    "_x000D_ at the start",
    "controls \x01\x08\x0b\x0c\x1f",
    "non-characters \ufffe\uffff",
    "tab\tand line\nfeed",
    "_X0041_ and _x41_ and _x0041",
    "emoji \U0001F600",
    "plain",
]

# Date cells: (sheet, values). LibreOffice reads the first sheet as we do; it leaves out the
# fraction of a second, counts days before 1900-03-01 from 1899-12-30 as it counts every date,
# and reads a time alone as a text.
DATES = [
    ("Dates", [
        datetime.datetime(2024, 2, 29, 13, 45, 10),
        datetime.date(2024, 2, 29),
        datetime.datetime(1900, 3, 1, 0, 0, 0),
        datetime.date(1900, 3, 1),
        datetime.datetime(1999, 12, 31, 23, 59, 59),
        datetime.date(9999, 12, 31),
        datetime.datetime(2000, 1, 1, 12, 0, 0),
    ]),
    ("Fractions", [
        datetime.datetime(2024, 2, 29, 13, 45, 10, 500000),
        datetime.datetime(2024, 2, 29, 13, 45, 10, 123000),
        datetime.datetime(1970, 1, 1, 0, 0, 0, 1000),
    ]),
    ("Before March 1900", [
        datetime.date(1900, 2, 28),
        datetime.date(1900, 1, 1),
        datetime.datetime(1900, 1, 1, 6, 0, 0),
        datetime.date(1899, 12, 31),
    ]),
    ("Before 1900", [
        datetime.date(1899, 12, 30),
        datetime.date(1899, 12, 29),
        datetime.date(1800, 1, 1),
    ]),
    ("Times", [
        datetime.time(13, 45, 10),
        datetime.time(0, 0, 0),
        datetime.time(23, 59, 59, 250000),
    ]),
]


def write_openpyxl(path, sheets, iso_dates=False):
    book = openpyxl.Workbook(iso_dates=iso_dates)
    book.remove(book.active)
    for name, rows in sheets:
        ws = book.create_sheet(name)
        for row in rows:
            ws.append(row)
    book.save(path)


def write_xlsxwriter(path, constant_memory):
    book = xlsxwriter.Workbook(path, {"constant_memory": constant_memory})
    ws = book.add_worksheet("Texts")
    for r, text in enumerate(TEXTS):
        ws.write_string(r, 0, text)
    book.close()


def formula_of(text):
    # A formula whose result is `text`, built with CHAR() for the characters a formula cannot
    # hold literally.
    parts = []
    for ch in text:
        if ord(ch) < 0x20:
            parts.append("CHAR(%d)" % ord(ch))
        elif parts and parts[-1].startswith('"'):
            parts[-1] = parts[-1][:-1] + ch.replace('"', '""') + '"'
        else:
            parts.append('"' + ch.replace('"', '""') + '"')
    return "=" + "&".join(parts)


def libreoffice(path, target, tmp):
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                    "--convert-to", target, "--outdir", tmp + "/out", path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(tmp, "out", os.path.splitext(os.path.basename(path))[0] + "." +
                        target.split(":")[0])


def libreoffice_sheets(path, names, tmp):
    # The rows of the sheets `names` as LibreOffice reads them, from its CSV export of raw
    # values (not as shown), one file per sheet.
    libreoffice(path, "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,true,true,false,false,"
                "false,-1", tmp)
    stem = os.path.join(tmp, "out", os.path.splitext(os.path.basename(path))[0])
    return {name: read_csv("%s-%s.csv" % (stem, name)) for name in names}


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return [row for row in csv.reader(f)]


def libreoffice_columns(path, tmp):
    # Column A of every sheet as LibreOffice holds it: the workbook saved again by LibreOffice,
    # whose cells hold its serial numbers of dates; texts where it read no date.
    saved = libreoffice(path, "xlsx", tmp)
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
          "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}
    with zipfile.ZipFile(saved) as z:
        strings = ["".join(t.text or "" for t in si.iter("{%s}t" % ns["m"])) for si in
                   ElementTree.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", ns)]
        rels = {r.get("Id"): r.get("Target") for r in
                ElementTree.fromstring(z.read("xl/_rels/workbook.xml.rels"))}
        out = {}
        for sheet in ElementTree.fromstring(z.read("xl/workbook.xml")).find("m:sheets", ns):
            part = "xl/" + rels[sheet.get("{%s}id" % ns["r"])]
            column = []
            for c in ElementTree.fromstring(z.read(part)).iter("{%s}c" % ns["m"]):
                v = c.find("m:v", ns).text
                column.append(strings[int(v)] if c.get("t") == "s" else float(v))
            out[sheet.get("name")] = column
    return out


def main():
    write_openpyxl("formulas_openpyxl.xlsx", [("Formulas", FORMULAS), ("Extremes", EXTREMES)])
    write_xlsxwriter("escapes_xlsxwriter.xlsx", False)
    write_xlsxwriter("escapes_xlsxwriter_inline.xlsx", True)
    write_openpyxl("dates_openpyxl.xlsx", [(name, [[v] for v in values])
                                           for name, values in DATES], iso_dates=True)

    readings = {}
    with tempfile.TemporaryDirectory() as tmp:
        # openpyxl writes formulas that LibreOffice computes and saves with their results.
        source = os.path.join(tmp, "escapes_libreoffice.xlsx")
        text_formulas = [t for t in TEXTS if "\ufffe" not in t]  # no CHAR() for U+FFFE
        write_openpyxl(source, [("Texts", [[formula_of(t)] for t in text_formulas])])
        saved = libreoffice(source, "xlsx", tmp)
        shutil.move(saved, "escapes_libreoffice.xlsx")

        for name in ["escapes_xlsxwriter.xlsx", "escapes_xlsxwriter_inline.xlsx"]:
            shutil.copy(name, os.path.join(tmp, name))
            rows = libreoffice_sheets(os.path.join(tmp, name), ["Texts"], tmp)["Texts"]
            readings[name] = [row[0] if row else "" for row in rows]
        shutil.copy("dates_openpyxl.xlsx", os.path.join(tmp, "dates_openpyxl.xlsx"))
        dates = libreoffice_columns(os.path.join(tmp, "dates_openpyxl.xlsx"), tmp)

    with open("escapes.json", "w") as f:
        json.dump({"written": TEXTS, "formulas": text_formulas, "libreoffice": readings}, f,
                  indent=1)
        f.write("\n")
    with open("dates_libreoffice.json", "w") as f:
        json.dump(dates, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
